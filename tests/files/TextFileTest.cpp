/*
 * Exercises the reading, replacing and creating of text files against a real POSIX file system.
 * Table cases put something at a path in a scratch folder, call a vurn function on it, and compare
 * both what it returns and what is on disk afterwards. The helpers supply that second half:
 * content, permission bits and the folder's entries. Cases that need another user's links or
 * device nodes run only as root. Where the mode of a new file matters, the test sets the
 * process-wide umask and puts the former one back at its end.
 */
#include "files/TextFile.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

// A file that cannot be opened gives an empty string, so comparing with the non-empty texts used
// here fails for a missing file too.
std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Follows links, so a link's path gives its target's mode. The mask drops the file type and keeps
// the permission, set-id and sticky bits. A failed stat leaves info zeroed and gives 0, which no
// caller expects; EXPECT is used because ASSERT cannot stand in a function that returns a value.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Every entry of the directory, so that a temporary left behind shows.
std::string entriesOf(const fs::path& dir) {
    // Directory order is unspecified, so the set sorts the names to make the result comparable. A
    // space follows each name: a folder holding link and file gives "file link ", an empty one
    // gives "".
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
        // Puts the case's entry at the path, which does not exist before. An ASSERT inside returns
        // from this function only, not from the test.
        std::function<void(const TempDir&, const fs::path&)> make;
        bool missing;
        const char* error;
        // A null pointer stands for the 1024 bytes that AtTheBound writes.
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
        // The bound is inclusive: 1024 bytes are read whole, while 1025 are refused with an empty
        // text rather than a cut one.
        const vurn::FileText file = vurn::readTextFile(path.string(), 1024);
        EXPECT_EQ(file.missing, c.missing);
        EXPECT_EQ(file.error, c.error);
        EXPECT_EQ(file.text, c.text ? std::string(c.text) : std::string(1024, 'x'));
    }
}

// The largest unit that divides the size exactly is used, so nothing is rounded. One MiB and 1024
// bytes is 1049600, no whole number of MiB but 1025 times 1024, hence "1025 KiB"; 1000 is not a
// multiple of 1024 and stays in bytes.
TEST(TextFileRead, SizesReadAsAPersonWritesThem) {
    EXPECT_EQ(vurn::sizeText(8u << 20), "8 MiB");
    EXPECT_EQ(vurn::sizeText(256u << 10), "256 KiB");
    EXPECT_EQ(vurn::sizeText((1u << 20) + 1024), "1025 KiB");
    EXPECT_EQ(vurn::sizeText(1000), "1000 bytes");
}

// Both ways of replacing follow a link to its target and keep the link; a
// replaced file keeps its mode, owner and group, a new one gets 0644 (the
// umask's); nothing is left beside the target.
TEST(TextFileReplace, ReplacesTheTargetWholeAndLeavesNothingBeside) {
    struct Case {
        const char* name;
        // Returns nothing on success, otherwise the failure in words.
        std::optional<std::string> (*replace)(const std::string&, const std::string&);
    };
    const Case cases[] = {{"replaceFile", vurn::replaceFile}, {"replaceUserFile", vurn::replaceUserFile}};
    // Serves as user and group id. It differs from root's 0, so a replacement that simply belonged
    // to the root process would be noticed.
    constexpr uid_t kOtherUser = 4321;
    // Fixes the mask, since the expected mode depends on it: 0666 less 022 is 0644. The call
    // returns the former mask, which is restored at the end.
    const mode_t umask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.path() / "file", link = dir.path() / "link";

        // Nothing is at the path yet, so this first call covers making a new file.
        EXPECT_EQ(c.replace(file.string(), "new\n"), std::nullopt);
        EXPECT_EQ(contentOf(file), "new\n");
        EXPECT_EQ(modeOf(file), 0644u);

        // The relative target is resolved from the link's own folder, so it names the file made
        // above.
        fs::create_symlink("file", link);
        // Must differ from the 0644 of a new file, or a lost mode could not be told from a kept
        // one.
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        // Only root can give a file away; others keep their own.
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(file.c_str(), kOtherUser, kOtherUser), 0);
        }
        EXPECT_EQ(c.replace(link.string(), "through the link\n"), std::nullopt);
        // Renaming a new file onto the link's own path would have turned the link into a regular
        // file.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(contentOf(file), "through the link\n");
        EXPECT_EQ(modeOf(file), 0600u);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        if (root) {
            EXPECT_EQ(info.st_uid, kOtherUser);
            EXPECT_EQ(info.st_gid, kOtherUser);
        }
        EXPECT_EQ(entriesOf(dir.path()), "file link ");
    }
    ::umask(umask);
}

TEST(TextFileReplace, AUsersPathThatIsNoRegularFileIsLeftAlone) {
    TempDir dir;
    const fs::path target = dir.path() / "folder";
    fs::create_directory(target);
    // Only the variant for a user's path is tried here; the refusal must name the path and leave
    // the folder as it was.
    const auto failure = vurn::replaceUserFile(target.string(), "text\n");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(*failure, "cannot write " + target.string() + ": not a regular file");
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(entriesOf(dir.path()), "folder ");
}

// What stands at the path decides what is written. Only a regular file (or
// none) is replaced, and a link is followed only where the kernel would
// follow it: never another user's link in a sticky, world-writable folder
// like /tmp, whose owner could point it anywhere.
TEST(TextFileReplace, OnlyARegularFileIsReplacedAndLinksOnlyWhereTheKernelFollowsThem) {
    constexpr uid_t kOtherUser = 4321;
    struct Case {
        const char* name;
        bool needsRoot;  // device nodes and other users' links
        // Set with chmod after the folder is made, because the umask would otherwise take bits
        // away from it.
        mode_t folderMode;
        std::function<void(const TempDir&, const fs::path&)> make;  // what to put at <folder>/file
        const char* error;  // what the failure ends with; nullptr: replaced
        const char* target;  // the file written through a link, within the folder; nullptr: none
    };
    // Builds a make function for a link. Owner 0 means no change of owner, so the link belongs to
    // whoever runs the test. The inner function captures by value because it outlives this call,
    // and lchown changes the link itself, where chown would go on to its target.
    const auto link = [](const char* to, uid_t owner = 0) {
        return [to, owner](const TempDir&, const fs::path& p) {
            fs::create_symlink(to, p);
            if (owner != 0) {
                ASSERT_EQ(::lchown(p.c_str(), owner, owner), 0);
            }
        };
    };
    // The three cases with another user or a sticky folder differ in one condition at a time: the
    // same foreign link is refused under 01777 but followed under 0755, and an own link is
    // followed even under 01777. LinkLoop points at its own name, so resolving it never ends at a
    // file.
    const Case cases[] = {
        {"DeviceNode", true, 0755,
         [](const TempDir&, const fs::path& p) { ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
         ": not a regular file", nullptr},
        {"Fifo", false, 0755, [](const TempDir&, const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         ": not a regular file", nullptr},
        {"LinkToADevice", false, 0755, link("/dev/null"), ": not a regular file", nullptr},
        {"DanglingLink", false, 0755, link("made"), nullptr, "made"},
        {"OwnLinkInAStickyFolder", false, 01777, link("made"), nullptr, "made"},
        {"OtherUsersLinkInAStickyFolder", true, 01777, link("made", kOtherUser), ": Permission denied", nullptr},
        {"OtherUsersLinkInAPrivateFolder", true, 0755, link("made", kOtherUser), nullptr, "made"},
        {"LinkLoop", false, 0755, link("file"), ": Too many levels of symbolic links", nullptr},
    };
    const struct {
        const char* name;
        std::optional<std::string> (*replace)(const std::string&, const std::string&);
    } ways[] = {{"replaceFile", vurn::replaceFile}, {"replaceUserFile", vurn::replaceUserFile}};
    for (const auto& way : ways) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(way.name) + " " + c.name);
            if (c.needsRoot && ::geteuid() != 0) continue;  // cannot be set up
            TempDir dir;
            const fs::path folder = dir.path() / "folder", path = folder / "file";
            fs::create_directory(folder);
            ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
            c.make(dir, path);
            struct stat before {};
            // Looks at the entry itself; stat would follow the link, and fail on a dangling one.
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);

            const auto failure = way.replace(path.string(), "new\n");
            if (c.error) {
                ASSERT_TRUE(failure.has_value());
                EXPECT_EQ(*failure, "cannot write " + path.string() + c.error);
            } else {
                EXPECT_EQ(failure, std::nullopt);
            }
            struct stat after {};
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            // Holds for refused and replaced cases alike, since a successful write goes to the
            // link's target. The mode includes the file type, so a link or FIFO turned into a
            // regular file shows here.
            EXPECT_EQ(after.st_mode, before.st_mode) << "what was there stays";
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            // A followed link gives "file made "; a refusal leaves "file " alone, so neither a
            // target nor a temporary may appear.
            EXPECT_EQ(entriesOf(folder), c.target ? "file " + std::string(c.target) + " " : std::string("file "));
            if (c.target) {
                EXPECT_EQ(contentOf(folder / c.target), "new\n");
            }
        }
    }
}

// A new file never takes the place of anything, a dangling link included,
// and none is followed; what cannot be made leaves nothing behind.
TEST(TextFileCreate, MakesANewFileOrSaysTheNameIsTaken) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&, const fs::path&)> make;
        // At most one is set. With neither, error tells why nothing was made; a taken name is
        // reported without an error text.
        bool created, taken;
        const char* error;
        const char* entries;  // the folder's afterwards
    };
    const Case cases[] = {
        {"Nothing", [](const TempDir&, const fs::path&) {}, true, false, "", "file "},
        {"File", [](const TempDir& d, const fs::path&) { d.write("file", "mine\n"); }, false, true, "", "file "},
        {"DanglingLink", [](const TempDir&, const fs::path& p) { fs::create_symlink("elsewhere", p); }, false, true,
         "", "file "},
        {"Fifo", [](const TempDir&, const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, true, "",
         "file "},
        {"Folder", [](const TempDir&, const fs::path& p) { fs::create_directory(p); }, false, true, "", "file "},
        {"NoSuchFolder", [](const TempDir&, const fs::path&) {}, false, false, ": No such file or directory", ""},
    };
    // Another mask than in the replacing test: 0666 less 027 is 0640, which shows that the mode
    // follows the umask.
    const mode_t umask = ::umask(027);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The parent "none" is never made, so the create must fail, and the empty listing
        // afterwards shows that it did not make the folder either.
        const fs::path path = std::string(c.name) == "NoSuchFolder" ? dir.path() / "none" / "file" : dir.path() / "file";
        c.make(dir, path);
        struct stat before {};
        // With lstat a dangling link counts as existing, which is what makes its name taken.
        const bool existed = ::lstat(path.c_str(), &before) == 0;

        const vurn::NewFile made = vurn::createUserFile(path.string(), "new\n");
        EXPECT_EQ(made.created, c.created);
        EXPECT_EQ(made.taken, c.taken);
        EXPECT_EQ(made.error, *c.error ? "cannot write " + path.string() + c.error : std::string());
        EXPECT_EQ(entriesOf(dir.path()), c.entries);
        struct stat after {};
        if (c.created) {
            EXPECT_EQ(contentOf(path), "new\n");
            EXPECT_EQ(modeOf(path), 0640u);
        } else if (existed) {
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);
            // The same inode means the very entry is still there, not a lookalike put in its
            // place.
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
    }
    ::umask(umask);
}

TEST(TextFileReplace, ALeftoverTemporaryIsRemovedBesideTheLinksTarget) {
    TempDir dir;
    dir.write("file", "kept\n");
    fs::create_symlink("file", dir.path() / "link");
    // The link is resolved first, so the temporary is named after the target and lies beside it,
    // not beside the link.
    const std::string temp = vurn::temporaryPathOf((dir.path() / "link").string());
    EXPECT_EQ(temp, (dir.path() / "file").string() + ".vurn-tmp");
    // Stands for a save that broke off midway; removing it must not touch the target's own
    // content.
    dir.write("file.vurn-tmp", "half a sav");
    EXPECT_EQ(vurn::removeLeftoverTemporary((dir.path() / "link").string()), std::nullopt);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(vurn::removeLeftoverTemporary((dir.path() / "link").string()), std::nullopt);  // none: fine
    EXPECT_EQ(contentOf(dir.path() / "file"), "kept\n");
}

}  // namespace
