#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/SimServerFixture.h"
#include "sim/CalibrationStore.h"
#include "sim/Excerpt.h"
#include "files/TextFile.h"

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
    std::vector<std::string> errors, bad;
    EXPECT_EQ(parseCalibrations(text, errors, &bad), all);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(bad.empty());
}

TEST(CalibrationStoreText, SetsBadLinesApartAndKeepsGoodOnes) {
    std::istringstream text(
        "# comment\n"
        "\n"
        "0x12305300 1 2 3\n"
        "0x12305400 1 2\n"                     // too few
        "0x12305500 1 2 3 4\n"                 // too many
        "0x12305600 -2147483649 2 3\n"         // below 32 signed bits
        "0x12305700 0x100000000 2 3\n"         // beyond 32 bits
        "zz 1 2 3\n"
        "0x12305800 -0x10 none 3\n"            // signed is decimal; none is no minimum
        "0x12305900 min=1 center=2 max=3\n"    // labels out of their place
        "0x12305300 4 5 6\n"                   // a second line for one object
        "0x12384200 0x00000064 0x00000384 0xFFFFFFFF  # trailing comment\n");
    std::vector<std::string> errors, bad;
    const Calibrations got = parseCalibrations(text, errors, &bad);
    const Calibrations want = {{0x12305300, {1, 2, 3}}, {0x12384200, {100, 900, 0xFFFFFFFFu}}};
    EXPECT_EQ(got, want);
    ASSERT_EQ(errors.size(), 8u);
    EXPECT_EQ(errors[0].rfind("line 4: ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[7], "line 11: a second calibration for 0x12305300, ignored (line 3 holds the one used), "
                         "kept as it is: 0x12305300 4 5 6");
    EXPECT_EQ(bad, (std::vector<std::string>{"0x12305400 1 2", "0x12305500 1 2 3 4", "0x12305600 -2147483649 2 3",
                                             "0x12305700 0x100000000 2 3", "zz 1 2 3", "0x12305800 -0x10 none 3",
                                             "0x12305900 min=1 center=2 max=3", "0x12305300 4 5 6"}));
}

// What the console and --verbose print can be pasted into the store.
TEST(CalibrationStoreText, ReadsTheSignedFormTheConsolePrints) {
    const struct {
        const char* line;
        CalRecord want;
    } cases[] = {
        {"0x12305400 -500 480 3", {0xFFFFFE0Cu, 480, 3}},
        {"0x12305400 min=-500 max=480 center=none", {0xFFFFFE0Cu, 480, kNoCenter}},
        {"0x12305400 -2147483648 2147483647 -1", {0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}},
        {"0x12305400 0xFFFFFE0C 4294967295 center=0", {0xFFFFFE0Cu, 0xFFFFFFFFu, 0}},
        {"0X12305400 0100 0X10 -1", {100, 16, 0xFFFFFFFFu}},  // a leading 0 stays decimal
    };
    for (const auto& c : cases) {
        std::istringstream text(c.line);
        std::vector<std::string> errors;
        EXPECT_EQ(parseCalibrations(text, errors), (Calibrations{{0x12305400, c.want}})) << c.line;
        EXPECT_TRUE(errors.empty()) << c.line << ": " << errors.front();
    }
    for (const CalRecord& c : {CalRecord{0xFFFFFE0Cu, 0x7FFFFFFFu, kNoCenter}, CalRecord{0x80000000u, 0, 0xFFFFFFFEu}}) {
        std::istringstream printed("0x12305400 " + calibrationText(c));
        std::vector<std::string> errors;
        EXPECT_EQ(parseCalibrations(printed, errors), (Calibrations{{0x12305400, c}})) << printed.str();
    }
}

TEST(CalibrationStore, SurvivesANewInstance) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    {
        CalibrationStore store(path);
        const auto loaded = store.load();  // no file yet: empty, no complaint
        EXPECT_FALSE(loaded.failure);
        EXPECT_TRUE(loaded.warnings.empty());
        store.record(0x12305300, {10, 20, 15});
        EXPECT_FALSE(store.save());
        store.record(0x12384200, {1000, 2000, 0xFFFFFFFFu});
        store.record(0x12305300, {11, 21, 16});  // replaces
        EXPECT_EQ(*store.find(0x12305300), (CalRecord{10, 20, 15})) << "the new value is reported only once saved";
        EXPECT_FALSE(store.save());
    }
    CalibrationStore again(path);
    const auto loaded = again.load();
    EXPECT_FALSE(loaded.failure);
    EXPECT_TRUE(loaded.warnings.empty());
    ASSERT_NE(again.find(0x12305300), nullptr);
    EXPECT_EQ(*again.find(0x12305300), (CalRecord{11, 21, 16}));
    EXPECT_EQ(*again.find(0x12384200), (CalRecord{1000, 2000, 0xFFFFFFFFu}));
    EXPECT_EQ(again.find(0x12305400), nullptr);
    EXPECT_EQ(again.all().size(), 2u);
}

// The second of two lines for one object is not used, and is written back
// as it came, so that nothing of a hand-edited file is lost.
TEST(CalibrationStore, ASecondLineForAnObjectIsKeptUnused) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    std::ofstream(path) << "0x12305300 1 2 3\n0x12305300 4 5 6\n";
    for (int load = 0; load < 2; ++load) {
        CalibrationStore store(path);
        const auto loaded = store.load();
        ASSERT_EQ(loaded.warnings.size(), 1u);
        EXPECT_NE(loaded.warnings[0].find(": a second calibration for 0x12305300, ignored"), std::string::npos)
            << loaded.warnings[0];
        ASSERT_NE(store.find(0x12305300), nullptr);
        EXPECT_EQ(*store.find(0x12305300), (CalRecord{1, 2, 3}));
        store.record(0x12384200, {1000, 2000, kNoCenter});
        ASSERT_FALSE(store.save());
        EXPECT_NE(readFile(path).find("\n0x12305300 4 5 6\n"), std::string::npos) << readFile(path);
    }
}

// The size a store would give the file is known before it is saved, whatever
// the calibration is to the file: new, on disk, being saved, or dropped by a
// failed save.
TEST(CalibrationStore, KnowsTheSizeAStoreWouldGiveTheFile) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    std::ofstream(path) << "0x12305300 1 2 3\njunk kept as it is\n";
    CalibrationStore store(path);
    ASSERT_FALSE(store.load().failure);
    // Each step records `id` and saves; a step with a lost id first records
    // it in a save that fails.
    const struct {
        ObjectId id;
        std::optional<ObjectId> lostInAFailedSave;
    } steps[] = {
        {0x12384200, {}},          // new
        {0x12305300, {}},          // on disk
        {0x12305400, 0x12305500},  // new, after a new one was dropped
        {0x12305500, 0x12305500},  // dropped, then recorded again
    };
    for (const auto& step : steps) {
        if (step.lostInAFailedSave) {
            store.record(*step.lostInAFailedSave, {7, 8, 9});
            StoreSave failed = store.beginSave();
            failed.problem = "no room";
            store.endSave(failed);
        }
        const std::size_t predicted = store.bytesWith(step.id);
        store.record(step.id, {4, 5, 6});
        ASSERT_FALSE(store.save());
        EXPECT_EQ(std::filesystem::file_size(path), predicted) << displayForm(step.id);
    }
}

// A reader that opened the store before a save keeps seeing the complete
// old text, and the new text appears under the name whole: the save never
// truncates or rewrites the file in place, and leaves no temporary behind.
TEST(CalibrationStore, SaveReplacesTheFileWhole) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    CalibrationStore store(path);
    store.record(0x12305300, {1, 2, 3});
    ASSERT_FALSE(store.save());
    const std::string before = readFile(path);

    const int oldFd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(oldFd, 0);
    struct stat oldInfo;
    ASSERT_EQ(::fstat(oldFd, &oldInfo), 0);

    store.record(0x12305400, {4, 5, 6});
    ASSERT_FALSE(store.save());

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
    std::vector<std::string> errors, bad;
    EXPECT_EQ(parseCalibrations(text, errors, &bad), store.all());
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"store.txt"});
}

// What a failed save held is dropped: find() keeps telling what the file
// holds, and the next save writes that and what is recorded after.
TEST(CalibrationStore, FailedSaveIsNotApplied) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    const std::string path = dir.file("sub/store.txt");
    CalibrationStore store(path);
    store.record(0x12305300, {1, 2, 3});
    ASSERT_FALSE(store.save());

    // Without its directory neither a temporary file nor a rename can
    // succeed, even for root.
    std::filesystem::rename(dir.file("sub"), dir.file("away"));
    store.record(0x12305300, {4, 5, 6});
    store.record(0x12305400, {7, 8, 9});
    const auto problem = store.save();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(path), std::string::npos) << *problem;
    EXPECT_EQ(store.all(), (Calibrations{{0x12305300, {1, 2, 3}}}));
    EXPECT_FALSE(store.hasUnsaved());

    std::filesystem::rename(dir.file("away"), dir.file("sub"));
    store.record(0x12384200, {10, 11, 0xFFFFFFFFu});
    ASSERT_FALSE(store.save());
    const Calibrations want = {{0x12305300, {1, 2, 3}}, {0x12384200, {10, 11, 0xFFFFFFFFu}}};
    EXPECT_EQ(store.all(), want);
    CalibrationStore again(path);
    EXPECT_FALSE(again.load().failure);
    EXPECT_EQ(again.all(), want);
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

TEST(CalibrationStore, BadLinesAreReportedAndWrittenBack) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    const std::string longLine(100000, 'x');
    std::ofstream(path) << "0x12305300 1 2 3\n0x12305400 1 2\n" << longLine << "\n";
    CalibrationStore store(path);
    const auto loaded = store.load();
    EXPECT_FALSE(loaded.failure);
    ASSERT_EQ(loaded.warnings.size(), 2u);
    EXPECT_NE(loaded.warnings[0].find("line 2"), std::string::npos) << loaded.warnings[0];
    EXPECT_NE(loaded.warnings[0].find("0x12305400 1 2"), std::string::npos) << loaded.warnings[0];
    EXPECT_NE(loaded.warnings[1].find("line 3"), std::string::npos);
    EXPECT_LT(loaded.warnings[1].size(), 200u) << "quoted whole";
    EXPECT_NE(store.find(0x12305300), nullptr);

    store.record(0x12384200, {4, 5, 6});
    ASSERT_FALSE(store.save());
    const std::string text = readFile(path);
    EXPECT_NE(text.find("\n0x12305400 1 2\n"), std::string::npos) << text.substr(0, 300);
    EXPECT_NE(text.find("\n" + longLine + "\n"), std::string::npos);
    // ... and stay as they are through any number of saves.
    CalibrationStore again(path);
    EXPECT_EQ(again.load().warnings.size(), 2u);
    ASSERT_FALSE(again.save());
    EXPECT_EQ(readFile(path), text);
}

// Junk in the store is kept only up to a bound, and described only for the
// first few lines, so that no file grows every save or floods the output.
TEST(CalibrationStore, JunkIsKeptAndReportedOnlyUpToABound) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    const std::string junk(999, 'x');
    const std::size_t lines = kMaxKeptBytes / 1000 + 40;
    {
        std::ofstream out(path);
        for (std::size_t i = 0; i < lines; ++i) out << junk << "\n";
        out << "0x12305300 1 2 3\n";
    }
    CalibrationStore store(path);
    const auto loaded = store.load();
    EXPECT_FALSE(loaded.failure);
    ASSERT_EQ(loaded.warnings.size(), kMaxLinesReported + 1);
    EXPECT_NE(loaded.warnings.back().find("and " + std::to_string(lines - kMaxLinesReported) +
                                          " more lines not used, 40 dropped in all"),
              std::string::npos)
        << loaded.warnings.back();
    ASSERT_NE(store.find(0x12305300), nullptr);
    ASSERT_FALSE(store.save());
    const std::string text = readFile(path);
    EXPECT_LE(text.size(), kMaxKeptBytes + 1000);
    EXPECT_GE(text.size(), kMaxKeptBytes - 1000);
    EXPECT_NE(text.find("0x12305300 0x00000001"), std::string::npos);
}

// The bound is the file's size: a store of exactly that is read, one byte
// more is refused whole, and never written over.
TEST(CalibrationStore, StoreLargerThanTheBoundIsRefused) {
    TempDir dir;
    const std::string path = dir.file("store.txt");
    std::string text = "0x12305300 1 2 3\n";
    text += std::string(kMaxStoreBytes - text.size() - 1, '#') + "\n";
    std::ofstream(path) << text;
    CalibrationStore exact(path);
    EXPECT_FALSE(exact.load().failure);
    EXPECT_NE(exact.find(0x12305300), nullptr);

    std::ofstream(path, std::ios::app) << "\n";
    CalibrationStore over(path);
    const auto loaded = over.load();
    ASSERT_TRUE(loaded.failure);
    EXPECT_EQ(*loaded.failure, "cannot read calibration store " + path + ": larger than 8 MiB");
    EXPECT_EQ(over.find(0x12305300), nullptr);
}

// What a save does with a store file changed behind the server's back: an
// edit is read in and the store goes on top, a file removed is written again
// with what the store holds, and one that cannot be read any more is left
// alone and the save fails, its store not taken.
TEST(CalibrationStore, ASaveAfterTheFileChangedBehindIt) {
    struct Case {
        const char* name;
        void (*change)(const std::string& path);
        bool saved;
        Calibrations after;  // what find() reports
        const char* note;
    };
    const Case cases[] = {
        {"Edited", [](const std::string& path) { std::ofstream(path) << "0x12384200 5 6 7\n0x12305300 8 9 10\n"; },
         true, {{0x12305300, {1, 2, 3}}, {0x12384200, {5, 6, 7}}},
         "0x12305300 was also stored by a client since; the client's newer store replaces the edit"},
        {"Removed", [](const std::string& path) { std::filesystem::remove(path); }, true,
         {{0x12305300, {1, 2, 3}}, {0x12305400, {4, 5, 6}}}, "was removed while the server ran: written again"},
        {"MadeAFolder",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         false, {{0x12305400, {4, 5, 6}}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("store.txt");
        std::ofstream(path) << "0x12305400 4 5 6\n";
        CalibrationStore store(path);
        ASSERT_FALSE(store.load().failure);
        c.change(path);
        store.record(0x12305300, {1, 2, 3});
        std::vector<std::string> notes;
        const auto problem = store.save(&notes);
        EXPECT_EQ(!problem, c.saved) << problem.value_or("");
        EXPECT_EQ(store.all(), c.after);
        if (c.note) {
            const bool said = std::any_of(notes.begin(), notes.end(),
                                          [&](const std::string& n) { return n.find(c.note) != std::string::npos; });
            EXPECT_TRUE(said) << ::testing::PrintToString(notes);
        }
        if (c.saved) {
            CalibrationStore reread(path);
            ASSERT_FALSE(reread.load().failure);
            EXPECT_EQ(reread.all(), c.after);
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(path));
        }
    }
}

TEST(CalibrationText, SignedDecimalAndNoneForNoCenter) {
    const std::pair<CalRecord, const char*> cases[] = {
        {{100, 900, 0xFFFFFFFFu}, "min=100 max=900 center=none"},
        {{0xFFFFFE0Cu, 0xFFFFFE2Cu, 0xFFFFFE1Cu}, "min=-500 max=-468 center=-484"},
        {{1000, 2000, 0}, "min=1000 max=2000 center=0"},
    };
    for (const auto& [calibration, text] : cases) EXPECT_EQ(calibrationText(calibration), text);
}

}  // namespace
}  // namespace vurn::sim
