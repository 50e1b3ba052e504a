// The Windows side of files/: wide paths, what is refused, the bound, and
// replacing a file whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/FileStamp.h"
#include "files/RegularFile.h"
#include "files/TextFile.h"
#include "files/WindowsPath.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// UTF-8, as the programs keep paths; the file system holds UTF-16.
std::string utf8(const fs::path& path) {
    // The iterators copy the bytes whether u8string gives a std::string, as in C++17, or a
    // std::u8string, as in C++20.
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Binary mode matters on Windows, where text mode would turn "\r\n" into "\n" and hide a changed
// line end.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names beyond the ANSI code page, as a user in any country may have them.
const char kWideName[] = "Kalibrierung \xc3\xbc\xe6\xa0\xa1\xe6\xad\xa3_ObjectNames.txt";

}  // namespace

TEST(WindowsFiles, ReadsAFileWhoseNameIsNotInTheCodePage) {
    TempDir dir;
    // The conversion from UTF-8 is explicit because a path built from a plain narrow string would
    // be read in the code page.
    const fs::path path = dir.path() / fs::u8path(kWideName);
    dir.write(path.filename(), "0x12305300 Inlet\r\n");
    const vurn::RegularFile file = vurn::readRegularFile(utf8(path));
    EXPECT_TRUE(file.regular);
    EXPECT_TRUE(file.whole);
    EXPECT_EQ(file.error, 0);
    // The carriage return is still there: reading does not translate line ends.
    EXPECT_EQ(file.bytes, "0x12305300 Inlet\r\n");
}

TEST(WindowsFiles, RefusesWhatIsNoRegularFile) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    const struct {
        std::string path;
        // The errno value expected, or -1 where it is not checked. 0 means that the refusal rests
        // on the kind of thing found and not on a failed call, as for NUL. A missing file and a
        // missing folder both give ENOENT. The byte 0xff occurs in no valid UTF-8, so that name
        // has no wide form and gives EINVAL.
        int error;
    } cases[] = {
        {utf8(dir.path() / "folder"), EISDIR},
        {"NUL", 0},
        // Without a console the open fails instead: refused either way.
        {"CON", -1},
        {utf8(dir.path() / "missing.txt"), ENOENT},
        {utf8(dir.path() / "no-folder" / "missing.txt"), ENOENT},
        {std::string("bad\xff name.txt"), EINVAL},
    };
    for (const auto& c : cases) {
        const vurn::RegularFile file = vurn::readRegularFile(c.path);
        EXPECT_FALSE(file.regular) << c.path;
        if (c.error >= 0) {
            EXPECT_EQ(file.error, c.error) << c.path;
        }
        EXPECT_TRUE(file.bytes.empty()) << c.path;
    }
    EXPECT_TRUE(vurn::readTextFile(utf8(dir.path() / "missing.txt")).missing);
}

TEST(WindowsFiles, KeepsNoMoreThanTheBound) {
    TempDir dir;
    dir.write("big.txt", std::string(100, 'x'));
    const std::string path = utf8(dir.path() / "big.txt");
    // One byte short of the file's 100: the first 99 are kept and whole is false. With a bound of
    // exactly 100 the file counts as whole.
    const vurn::RegularFile cut = vurn::readRegularFile(path, 99);
    EXPECT_TRUE(cut.regular);
    EXPECT_FALSE(cut.whole);
    EXPECT_EQ(cut.bytes.size(), 99u);
    const vurn::RegularFile exact = vurn::readRegularFile(path, 100);
    EXPECT_TRUE(exact.whole);
    EXPECT_EQ(exact.bytes.size(), 100u);
    // The text reader refuses the file that the call above merely cut, and names the bound in
    // bytes, as 99 is no whole number of KiB.
    EXPECT_EQ(vurn::readTextFile(path, 99).error, "larger than 99 bytes");
}

TEST(WindowsFiles, ReplacesWholeAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path store = dir.path() / fs::u8path(kWideName);
    // The first pass makes the file, the second replaces it with a longer text, and the last with
    // an empty one, after which nothing of the longer text may remain.
    for (const std::string text : {"first\n", "second, longer\n", ""}) {
        ASSERT_EQ(vurn::replaceFile(utf8(store), text), std::nullopt);
        EXPECT_EQ(contentOf(store), text);
    }
    const fs::path user = dir.path() / "backup.txt";
    for (const std::string text : {"made\n", "replaced\n"}) {
        ASSERT_EQ(vurn::replaceUserFile(utf8(user), text), std::nullopt);
        EXPECT_EQ(contentOf(user), text);
    }
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    // The store and the backup; a temporary left by any of the five calls would add to the count.
    EXPECT_EQ(entries, 2u);
}

TEST(WindowsFiles, ALeftoverTemporaryGoes) {
    TempDir dir;
    const fs::path store = dir.path() / "store.txt";
    // The function returns a full path in UTF-8, while write takes a name within the folder, hence
    // the filename.
    dir.write(fs::u8path(vurn::temporaryPathOf(utf8(store))).filename(), "half a sa");
    EXPECT_EQ(vurn::removeLeftoverTemporary(utf8(store)), std::nullopt);
    EXPECT_FALSE(fs::exists(vurn::temporaryPathOf(utf8(store))));
    // Nothing is left to remove now, and that counts as success.
    EXPECT_EQ(vurn::removeLeftoverTemporary(utf8(store)), std::nullopt);
}

// A folder, and a device name, which names the device in every folder.
TEST(WindowsFiles, AFolderOrADeviceIsNotReplaced) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder");
    // Two ways of replacing times three paths gives six refusals, all with the same wording.
    for (auto replace : {vurn::replaceFile, vurn::replaceUserFile})
        for (const std::string& path : {utf8(dir.path() / "folder"), std::string("NUL"), utf8(dir.path() / "NUL")})
            EXPECT_EQ(replace(path, "x"), "cannot write " + path + ": not a regular file");
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename(), "folder") << "left behind";
}

// A new file never takes the place of one that is there.
TEST(WindowsFiles, ANewFileReplacesNothing) {
    TempDir dir;
    const fs::path path = dir.path() / fs::u8path(kWideName);
    const vurn::NewFile made = vurn::createUserFile(utf8(path), "first\n");
    EXPECT_TRUE(made.created);
    EXPECT_EQ(made.error, "");
    fs::create_directory(dir.path() / "folder");
    // The name is taken whether a file or a folder holds it.
    for (const fs::path& taken : {path, dir.path() / "folder"}) {
        const vurn::NewFile again = vurn::createUserFile(utf8(taken), "second\n");
        EXPECT_FALSE(again.created);
        EXPECT_TRUE(again.taken) << again.error;
    }
    EXPECT_EQ(contentOf(path), "first\n");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    // The first file and the folder; the two refused calls add nothing.
    EXPECT_EQ(entries, 2u);
}

TEST(WindowsFiles, TextComesBackAsItWent) {
    // Covers characters of two and three bytes in UTF-8, and backslashes, which must come back
    // unchanged.
    const std::string texts[] = {kWideName, "C:\\Users\\J\xc3\xbcrgen\\\xc3\xb6 \xc3\x9f \xe2\x82\xac"};
    for (const std::string& text : texts) EXPECT_EQ(vurn::utf8Text(vurn::widePath(text)), text);
    // A lone surrogate, which a file name may hold, still gives UTF-8.
    EXPECT_EQ(vurn::utf8Text(std::wstring(L"a") + wchar_t(0xd800)), "a\xef\xbf\xbd");
}

TEST(WindowsFiles, AStampChangesWithTheFile) {
    TempDir dir;
    const fs::path path = dir.path() / fs::u8path(kWideName);
    // A missing file gives a stamp that says so.
    EXPECT_FALSE(vurn::fileStamp(utf8(path)).exists);
    dir.write(path.filename(), "one");
    const vurn::FileStamp before = vurn::fileStamp(utf8(path));
    EXPECT_TRUE(before.exists);
    EXPECT_EQ(before.size, 3u);
    ASSERT_EQ(vurn::replaceFile(utf8(path), "three"), std::nullopt);
    const vurn::FileStamp after = vurn::fileStamp(utf8(path));
    EXPECT_EQ(after.size, 5u);
    // Inode or modification time must differ as well as the size, so that a replacement of equal
    // length could be noticed too. Either is enough, as two writes close together may carry the
    // same time.
    EXPECT_FALSE(after.inode == before.inode && after.modifiedSeconds == before.modifiedSeconds &&
                 after.modifiedNanoseconds == before.modifiedNanoseconds);
}
