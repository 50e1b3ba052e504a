#include "files/RegularFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using vurn::RegularFile;
using vurn::readRegularFile;
using testsupport::TempDir;

// What stands at a path decides whether it is read; nothing there may make
// the call wait (a FIFO without a writer) or go on (/dev/zero).
TEST(RegularFileKinds, OnlyARegularFileIsRead) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&, const fs::path&)> make;  // what to put at the path
        bool regular;
        int error;
        const char* bytes;
    };
    const Case cases[] = {
        {"Missing", [](const TempDir&, const fs::path&) {}, false, ENOENT, ""},
        {"Directory", [](const TempDir&, const fs::path& p) { fs::create_directory(p); }, false, EISDIR, ""},
        {"Fifo", [](const TempDir&, const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, 0, ""},
        {"Device", [](const TempDir&, const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false, 0, ""},
        {"LinkToAFile",
         [](const TempDir& dir, const fs::path& p) {
             dir.write("real", "text\n");
             fs::create_symlink(dir.path() / "real", p);
         },
         true, 0, "text\n"},
        // Opens as a regular file, but reading at its start fails.
        {"ReadFails", [](const TempDir&, const fs::path& p) { fs::create_symlink("/proc/self/mem", p); }, true, EIO,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path path = dir.path() / "file";
        c.make(dir, path);
        const RegularFile file = readRegularFile(path.string(), 1000);
        EXPECT_EQ(file.regular, c.regular);
        EXPECT_EQ(file.error, c.error);
        EXPECT_EQ(file.whole, c.regular && c.error == 0);
        EXPECT_EQ(file.bytes, c.bytes);
    }
}

TEST(RegularFileKinds, APathWithANulOpensNothing) {
    TempDir dir;
    dir.write("a", "text\n");
    const RegularFile file = readRegularFile((dir.path() / "a").string() + std::string(1, '\0') + "b");
    EXPECT_EQ(file.error, EINVAL);
    EXPECT_FALSE(file.regular);
    EXPECT_EQ(file.bytes, "");
}

// Up to the bound is kept; whole tells a file of exactly the bound from a
// longer one, also where the bound falls beyond one read's worth.
TEST(RegularFileBounds, KeepsUpToTheBoundAndSaysWhetherThatIsAll) {
    constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);
    struct Case {
        std::size_t size;
        std::size_t bound;
        bool whole;
    };
    const Case cases[] = {
        {0, 100, true},           {100, 100, true},        {101, 100, false},       {100, 0, false},
        {70000, 65537, false},    {65537, 65537, true},    {200000, kUnbounded, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " bound " + std::to_string(c.bound));
        std::string text(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) text[i] = static_cast<char>('a' + i % 23);
        dir.write("file", text);
        const RegularFile file = readRegularFile((dir.path() / "file").string(), c.bound);
        EXPECT_TRUE(file.regular);
        EXPECT_EQ(file.error, 0);
        EXPECT_EQ(file.whole, c.whole);
        EXPECT_EQ(file.bytes, text.substr(0, c.bound));
    }
}

}  // namespace
