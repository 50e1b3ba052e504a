#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "SimTestSupport.h"
#include "sim/CalibrationStore.h"

namespace vurn::sim {
namespace {

using test::readFile;
using test::TempDir;

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CalibrationStoreText, FormatsAndParsesBackEveryWord) {
    const Calibrations all = {
        {0x12305300, {100, 900, 0xFFFFFFFFu}},
        {0x12305400, {0xFFFFFE00u, 511, 0}},  // a negative minimum as sent
        {0xFFFFFFFFu, {0, 0xFFFFFFFFu, 0xFFFFFFFFu}},
    };
    std::istringstream text(formatCalibrations(all));
    std::vector<std::string> errors;
    EXPECT_EQ(parseCalibrations(text, errors), all);
    EXPECT_TRUE(errors.empty());
}

TEST(CalibrationStoreText, SkipsBadLinesAndKeepsGoodOnes) {
    std::istringstream text(
        "# comment\n"
        "\n"
        "0x12305300 1 2 3\n"
        "0x12305400 1 2\n"                     // too few
        "0x12305500 1 2 3 4\n"                 // too many
        "0x12305600 -1 2 3\n"                  // negative
        "0x12305700 0x100000000 2 3\n"         // beyond 32 bits
        "zz 1 2 3\n"
        "0x12384200 0x00000064 0x00000384 0xFFFFFFFF  # trailing comment\n");
    std::vector<std::string> errors;
    const Calibrations got = parseCalibrations(text, errors);
    const Calibrations want = {{0x12305300, {1, 2, 3}}, {0x12384200, {100, 900, 0xFFFFFFFFu}}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(errors.size(), 5u);
}

TEST(CalibrationStore, SurvivesANewInstance) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    {
        CalibrationStore store(path);
        EXPECT_TRUE(store.load().empty());  // no file yet: empty, no complaint
        EXPECT_FALSE(store.record(0x12305300, {10, 20, 15}));
        EXPECT_FALSE(store.record(0x12384200, {1000, 2000, 0xFFFFFFFFu}));
        EXPECT_FALSE(store.record(0x12305300, {11, 21, 16}));  // replaces
    }
    CalibrationStore again(path);
    EXPECT_TRUE(again.load().empty());
    ASSERT_NE(again.find(0x12305300), nullptr);
    EXPECT_EQ(*again.find(0x12305300), (Calibration{11, 21, 16}));
    EXPECT_EQ(*again.find(0x12384200), (Calibration{1000, 2000, 0xFFFFFFFFu}));
    EXPECT_EQ(again.find(0x12305400), nullptr);
    EXPECT_EQ(again.all().size(), 2u);
}

// A reader that opened the store before a save keeps seeing the complete
// old text, and the new text appears under the name whole: the save never
// truncates or rewrites the file in place, and leaves no temporary behind.
TEST(CalibrationStore, SaveReplacesTheFileWhole) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    CalibrationStore store(path);
    ASSERT_FALSE(store.record(0x12305300, {1, 2, 3}));
    const std::string before = readFile(path);

    const int oldFd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(oldFd, 0);
    struct stat oldInfo;
    ASSERT_EQ(::fstat(oldFd, &oldInfo), 0);

    ASSERT_FALSE(store.record(0x12305400, {4, 5, 6}));

    std::string seenThroughOld(static_cast<std::size_t>(before.size()) + 64, '\0');
    const ssize_t n = ::pread(oldFd, seenThroughOld.data(), seenThroughOld.size(), 0);
    ::close(oldFd);
    ASSERT_GE(n, 0);
    seenThroughOld.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(seenThroughOld, before);

    struct stat newInfo;
    ASSERT_EQ(::stat(path.c_str(), &newInfo), 0);
    EXPECT_NE(newInfo.st_ino, oldInfo.st_ino);
    EXPECT_EQ(newInfo.st_mode & 0777, 0644u);

    std::istringstream text(readFile(path));
    std::vector<std::string> errors;
    EXPECT_EQ(parseCalibrations(text, errors), store.all());
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"store.txt"});
}

TEST(CalibrationStore, UnwritablePathKeepsTheCalibrationInMemory) {
    TempDir dir;
    // A directory where the file should be: neither a temporary file nor a
    // rename can succeed, even for root.
    const std::string path = dir.file("missing-dir/store.txt");
    CalibrationStore store(path);
    const auto problem = store.record(0x12305300, {1, 2, 3});
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(path), std::string::npos) << *problem;
    ASSERT_NE(store.find(0x12305300), nullptr);
    EXPECT_EQ(*store.find(0x12305300), (Calibration{1, 2, 3}));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{});
}

TEST(CalibrationStore, FailedRenameLeavesOldFileAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    std::filesystem::create_directory(path);  // rename of a file over a directory fails
    std::filesystem::create_directory(path + "/keep");
    EXPECT_TRUE(replaceFile(path, "text\n"));
    EXPECT_TRUE(std::filesystem::is_directory(path + "/keep"));
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"store.txt"});
}

TEST(CalibrationStore, LoadReportsBadLinesAndKeepsTheRest) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    std::ofstream(path) << "0x12305300 1 2 3\nnonsense\n";
    CalibrationStore store(path);
    const auto problems = store.load();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("line 2"), std::string::npos) << problems[0];
    EXPECT_NE(store.find(0x12305300), nullptr);
}

}  // namespace
}  // namespace vurn::sim
