#include "files/TextFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Every entry of the directory, so that a temporary left behind shows.
std::string entriesOf(const fs::path& dir) {
    std::set<std::string> sorted;
    for (const auto& entry : fs::directory_iterator(dir)) sorted.insert(entry.path().filename().string());
    std::string names;
    for (const std::string& name : sorted) names += name + " ";
    return names;
}

// Why a file is not read is told in words; nothing of a refused file is kept.
TEST(TextFileRead, ReadsOnlyAWholeRegularFileAndSaysWhyNot) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&, const fs::path&)> make;
        bool missing;
        const char* error;
        const char* text;
    };
    const Case cases[] = {
        {"Missing", [](const TempDir&, const fs::path&) {}, true, "No such file or directory", ""},
        {"Directory", [](const TempDir&, const fs::path& p) { fs::create_directory(p); }, false, "Is a directory", ""},
        {"Fifo", [](const TempDir&, const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false,
         "not a regular file", ""},
        {"AtTheBound", [](const TempDir& d, const fs::path& p) { d.write(p.filename(), std::string(1024, 'x')); },
         false, "", nullptr},
        {"BeyondTheBound",
         [](const TempDir& d, const fs::path& p) { d.write(p.filename(), std::string(1025, 'x')); }, false,
         "larger than 1 KiB", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "file";
        c.make(dir, path);
        const vurn::FileText file = vurn::readTextFile(path.string(), 1024);
        EXPECT_EQ(file.missing, c.missing);
        EXPECT_EQ(file.error, c.error);
        EXPECT_EQ(file.text, c.text ? std::string(c.text) : std::string(1024, 'x'));
    }
}

TEST(TextFileRead, SizesReadAsAPersonWritesThem) {
    EXPECT_EQ(vurn::sizeText(8u << 20), "8 MiB");
    EXPECT_EQ(vurn::sizeText(256u << 10), "256 KiB");
    EXPECT_EQ(vurn::sizeText((1u << 20) + 1024), "1025 KiB");
    EXPECT_EQ(vurn::sizeText(1000), "1000 bytes");
}

// Both ways of replacing follow a link to its target and keep the link; a
// user's file keeps its mode, a new one gets the umask's; nothing is left
// beside the target.
TEST(TextFileReplace, ReplacesTheTargetWholeAndLeavesNothingBeside) {
    struct Case {
        const char* name;
        std::optional<std::string> (*replace)(const std::string&, const std::string&);
        mode_t modeAfterChmod600;  // a store is an ordinary file again; a user's file keeps his mode
    };
    const Case cases[] = {{"replaceFile", vurn::replaceFile, 0644}, {"replaceUserFile", vurn::replaceUserFile, 0600}};
    const mode_t umask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "file", link = dir.path() / "link";

        EXPECT_EQ(c.replace(file.string(), "new\n"), std::nullopt);
        EXPECT_EQ(contentOf(file), "new\n");
        EXPECT_EQ(modeOf(file), 0644u);

        fs::create_symlink("file", link);
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        EXPECT_EQ(c.replace(link.string(), "through the link\n"), std::nullopt);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(contentOf(file), "through the link\n");
        EXPECT_EQ(modeOf(file), c.modeAfterChmod600);
        EXPECT_EQ(entriesOf(dir.path()), "file link ");
    }
    ::umask(umask);
}

TEST(TextFileReplace, AUsersPathThatIsNoRegularFileIsLeftAlone) {
    TempDir dir;
    const fs::path target = dir.path() / "folder";
    fs::create_directory(target);
    const auto failure = vurn::replaceUserFile(target.string(), "text\n");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, "cannot write " + target.string() + ": not a regular file");
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(entriesOf(dir.path()), "folder ");
}

TEST(TextFileReplace, ALeftoverTemporaryIsRemovedBesideTheLinksTarget) {
    TempDir dir;
    dir.write("file", "kept\n");
    fs::create_symlink("file", dir.path() / "link");
    const std::string temp = vurn::temporaryPathOf((dir.path() / "link").string());
    EXPECT_EQ(temp, (dir.path() / "file").string() + ".vurn-tmp");
    dir.write("file.vurn-tmp", "half a sav");
    EXPECT_EQ(vurn::removeLeftoverTemporary((dir.path() / "link").string()), std::nullopt);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(vurn::removeLeftoverTemporary((dir.path() / "link").string()), std::nullopt);  // none: fine
    EXPECT_EQ(contentOf(dir.path() / "file"), "kept\n");
}

}  // namespace
