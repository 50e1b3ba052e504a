/*
 * Checks how ObjectNames finds a names file, parses it and answers lookups by identifier. Each
 * test writes its files into a temporary directory before it builds the object that reads them,
 * then compares the texts returned. An identifier without a name comes back as its lower-case hex
 * text, or as an empty string in names-only mode, and a file that is absent or refused gives the
 * same answers as one without entries. The later tests cover file name building, file types and
 * the bounds on bytes, entry lines and name length.
 */
#include "names/ObjectNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using testsupport::TempDir;

using Lookups = std::vector<std::pair<unsigned long, std::string>>;

// One row of the parsing table: the bytes of a names file and what lookups must then return.
struct FileCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores; GoogleTest rejects anything else.
    const char* name;
    std::optional<std::string> file;  // nullopt: no file at all
    Lookups expected;                 // getObjectName(id) -> text
    // Nonzero makes unnamed identifiers return empty text. The rows use both 1 and -1, so a check
    // for exactly 1 would fail.
    int namesOnly = 0;
};

// An entry is "0x", eight hex digits, then either the end of the line or one space and the name.
// The first entry for an identifier wins even when its name is empty. Skipped lines are also
// looked up under what a lenient parser would make of them: "0x-000A500" would wrap to 0xFFFF5B00,
// and nine digits could pass as 0x0000A500 or 0x000A5001. BytesKeptAsTheyAre gives the lengths 20
// and 8 because its text holds a NUL byte.
const FileCase kFileCases[] = {
    {"MissingFile", std::nullopt, {{0x0000A500, "0x0000a500"}, {0xFFFFFFFF, "0xffffffff"}}},
    {"EmptyFile", "", {{0x0000A500, "0x0000a500"}}},
    {"PlainEntriesEitherCase",
     "0x0000A500 Throttle\n0x0000b5ff Flaps\n0x0000C5Ab Gear\n",
     {{0x0000A500, "Throttle"}, {0x0000B5FF, "Flaps"}, {0x0000C5AB, "Gear"}}},
    {"FirstLineOfExampleWins",
     "// panel names\n0x10100000 Left panel\n0x10100000 Other name\n",
     {{0x10100000, "Left panel"}}},
    {"CommentCut",
     "0x0000A500 Throttle // main lever\n"
     "0x0000B500 Left//Right\n"
     "0x0000C500 a/b /c\n"
     "//0x0000D500 Hidden\n"
     "0x0000E500 // only a comment\n",
     {{0x0000A500, "Throttle"},
      {0x0000B500, "Left"},
      {0x0000C500, "a/b /c"},
      {0x0000D500, "0x0000d500"},
      {0x0000E500, "0x0000e500"}}},
    {"TrailingSpacesOnlyAreTrimmed",
     "0x0000A500 Throttle   \n0x0000B500 Tab\t\n0x0000C500 Dot. \n",
     {{0x0000A500, "Throttle"}, {0x0000B500, "Tab\t"}, {0x0000C500, "Dot."}}},
    {"LeadingSpacesOfNameKept",
     "0x0000A500   Throttle\n0x0000B500 Two  words\n",
     {{0x0000A500, "  Throttle"}, {0x0000B500, "Two  words"}}},
    {"EmptyNameFallsBackAndIsNotReplaced",
     "0x0000A500\n0x0000A500 Throttle\n0x0000B500      \n0x0000B500 Flaps\n",
     {{0x0000A500, "0x0000a500"}, {0x0000B500, "0x0000b500"}}},
    {"TenOrElevenCharacterRule",
     "0x0000A500X Glued\n"       // character 11 is not a space
     "0x0000B50 Short\n"         // only 7 digits
     "0x\n"
     "0x0000C500 N\n",           // shortest line with a name
     {{0x0000A500, "0x0000a500"},
      {0x00000B50, "0x00000b50"},
      {0x0000C500, "N"}}},
    {"NineHexDigitsSkipped",
     "0x0000A5001 Nine\n",
     {{0x0000A500, "0x0000a500"}, {0x000A5001, "0x000a5001"}}},
    {"NonHexDigitsSkipped",
     "0x+0000A50 Plus\n0x 0000A50 Blank\n0x0000A50G Letter\n0x-000A500 Minus\n",
     {{0x00000A50, "0x00000a50"}, {0x0000A500, "0x0000a500"}, {0xFFFF5B00, "0xffff5b00"}}},
    {"TabSeparatorSkipped", "0x0000A500\tThrottle\n", {{0x0000A500, "0x0000a500"}}},
    {"UpperCaseXSkipped", "0X0000A500 Throttle\n", {{0x0000A500, "0x0000a500"}}},
    {"LeadingBlankSkipped", " 0x0000A500 Throttle\n\t0x0000B500 Flaps\n",
     {{0x0000A500, "0x0000a500"}, {0x0000B500, "0x0000b500"}}},
    {"BlankAndCommentLinesSkipped",
     "\n    \n//\n// 0x0000A500 no\n0x0000A500 Yes\n",
     {{0x0000A500, "Yes"}}},
    {"NoFinalLineFeed", "0x0000B500 First\n0x0000A500 Throttle",
     {{0x0000A500, "Throttle"}, {0x0000B500, "First"}}},
    {"CrLfFile",
     "0x0000A500 Throttle\r\n"
     "0x0000B500\r\n0x0000B500 Later\r\n"   // a kept CR would skip the first line
     "0x0000C500 Trail  \r\n"               // CR goes before trailing spaces are trimmed
     "0x0000D500 A\rB\r\n"                  // a CR inside the line is data
     "\r\n"
     "0x0000E500 Last",
     {{0x0000A500, "Throttle"},
      {0x0000B500, "0x0000b500"},
      {0x0000C500, "Trail"},
      {0x0000D500, "A\rB"},
      {0x0000E500, "Last"}}},
    {"CrWithoutLineFeedAtEndIsData", "0x0000A500 End\r", {{0x0000A500, "End\r"}}},
    {"BytesKeptAsTheyAre", std::string("0x0000A500 caf\xE9 \x80\0x\n", 20),
     {{0x0000A500, std::string("caf\xE9 \x80\0x", 8)}}},
    {"NamesOnlyGivesEmptyText",
     "0x0000A500 Throttle\n0x0000B500\n",
     {{0x0000A500, "Throttle"}, {0x0000B500, ""}, {0x0000C500, ""}},
     1},
    {"NamesOnlyWithoutFile", std::nullopt, {{0x0000A500, ""}}, -1},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FileCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class ObjectNamesFile : public ::testing::TestWithParam<FileCase> {};

// Runs one row: file, object, then each lookup through both getters.
TEST_P(ObjectNamesFile, Lookups) {
    const FileCase& c = GetParam();
    TempDir dir;
    // An empty optional writes nothing, which keeps a missing file apart from an empty one.
    if (c.file) dir.write("plant_ObjectNames.txt", *c.file);
    ObjectNames names(dir.path().string(), "plant", c.namesOnly);
    for (const auto& [id, expected] : c.expected) {
        EXPECT_EQ(names.getObjectName(id), expected) << std::hex << "id 0x" << id;
        // getName must agree with getObjectName for the whole identifier.
        EXPECT_EQ(names.getName(id), expected) << std::hex << "id 0x" << id;
    }
}

// Uses the row name in place of an index, so a single row can be run as
// Table/ObjectNamesFile.Lookups/CrLfFile.
INSTANTIATE_TEST_SUITE_P(Table, ObjectNamesFile, ::testing::ValuesIn(kFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each level has its own line in the file, stored under the masked identifier. For 0x12345678 the
// class getter must therefore look up 0x00045000, with the panel digits cleared.
TEST(ObjectNamesLevels, GettersLookUpTheMaskedIdentifier) {
    TempDir dir;
    dir.write("p_ObjectNames.txt",
              "0x10000000 Group\n0x12300000 Panel\n0x00045000 Class\n"
              "0x00045600 Subclass\n0x12345678 Object\n");
    ObjectNames names(dir.path().string(), "p", 0);
    EXPECT_EQ(names.getGroupName(0x12345678), "Group");
    EXPECT_EQ(names.getPanelName(0x12345678), "Panel");
    EXPECT_EQ(names.getClassName(0x12345678), "Class");
    EXPECT_EQ(names.getSubclassName(0x12345678), "Subclass");
    EXPECT_EQ(names.getObjectName(0x12345678), "Object");
    // Same class and subclass on another panel; no nearest match for the object.
    EXPECT_EQ(names.getClassName(0x9AB45001), "Class");
    EXPECT_EQ(names.getSubclassName(0x9AB45601), "Subclass");
    // The file names panel 0x12300000, and its neighbour must not borrow that name.
    EXPECT_EQ(names.getPanelName(0x12400000), "0x12400000");
    EXPECT_EQ(names.getObjectName(0x12345679), "0x12345679");
    // The subclass line is stored as 0x00045600. An object lookup does not mask, so this
    // identifier stays unnamed although its last two digits are zero.
    EXPECT_EQ(names.getObjectName(0x12345600), "0x12345600");
}

// The fallback text shows the key that was looked up, not the identifier passed in: the class of
// 0x12345678 reads 0x00045000.
TEST(ObjectNamesLevels, UnnamedLevelsShowTheMaskedIdentifier) {
    TempDir dir;
    // Only the whole identifier has a name: no level may borrow it.
    dir.write("p_ObjectNames.txt", "0x12345678 Object\n");
    ObjectNames names(dir.path().string(), "p", 0);
    EXPECT_EQ(names.getGroupName(0x12345678), "0x10000000");
    EXPECT_EQ(names.getPanelName(0x12345678), "0x12300000");
    EXPECT_EQ(names.getClassName(0x12345678), "0x00045000");
    EXPECT_EQ(names.getSubclassName(0x12345678), "0x00045600");
    EXPECT_EQ(names.getObjectName(0x12345678), "Object");

    // In names-only mode the level getters return empty text too, while a name that exists is
    // still returned.
    ObjectNames namesOnly(dir.path().string(), "p", 1);
    EXPECT_EQ(namesOnly.getClassName(0x12345678), "");
    EXPECT_EQ(namesOnly.getObjectName(0x12345678), "Object");
}

// With a directory and a stem, the file is directory, slash, stem and "_ObjectNames.txt". The form
// with one string appends that ending directly to its prefix, so the prefix has to bring its own
// slash.
TEST(ObjectNamesFileName, StemAndPrefixFormTheFileName) {
    TempDir dir;
    dir.write("_ObjectNames.txt", "0x0000A500 EmptyStem\n");
    dir.write("plant_ObjectNames.txt", "0x0000A500 Plant\n");
    dir.write("..x_ObjectNames.txt", "0x0000A500 DotDotX\n");
    dir.write("sub/deep_ObjectNames.txt", "0x0000A500 Deep\n");
    const std::string d = dir.path().string();

    EXPECT_EQ(ObjectNames(d, "", 0).getObjectName(0xA500), "EmptyStem");
    EXPECT_EQ(ObjectNames(d, "plant", 0).getObjectName(0xA500), "Plant");
    EXPECT_EQ(ObjectNames(d, "..x", 0).getObjectName(0xA500), "DotDotX");
    EXPECT_EQ(ObjectNames(d, "other", 0).getObjectName(0xA500), "0x0000a500");
    // The prefix form inserts no separator and is not restricted to one directory.
    EXPECT_EQ(ObjectNames(d + "/plant", 0).getObjectName(0xA500), "Plant");
    EXPECT_EQ(ObjectNames(d + "/sub/deep", 0).getObjectName(0xA500), "Deep");
    // The path passes through "sub", which exists because a file was written into it above; the
    // system could not resolve the ".." otherwise.
    EXPECT_EQ(ObjectNames(d + "/sub/../plant", 0).getObjectName(0xA500), "Plant");
    // A prefix that ends in the slash leaves the stem empty and reaches the same file as the empty
    // stem.
    EXPECT_EQ(ObjectNames(d + "/", 0).getObjectName(0xA500), "EmptyStem");
}

// The stem form refuses a slash or a backslash anywhere in the stem. A backslash is an ordinary
// file name character on POSIX systems, so that file can be created here and the refusal must come
// from the stem check.
TEST(ObjectNamesFileName, StemsWithASeparatorOpenNothingEvenWhenTheFileExists) {
    TempDir dir;
    // Every file these stems would reach if they were joined as they are.
    dir.write("x_ObjectNames.txt", "0x0000A500 Parent\n");
    dir.write("sub/keep", "");
    dir.write("sub/a/b_ObjectNames.txt", "0x0000A500 Nested\n");
    dir.write("sub/a\\b_ObjectNames.txt", "0x0000A500 Backslash\n");
    dir.write("sub/._ObjectNames.txt", "0x0000A500 Dot\n");
    dir.write("sub/.._ObjectNames.txt", "0x0000A500 DotDot\n");
    const std::string sub = (dir.path() / "sub").string();

    // The files are really there and readable through the unchecked form.
    EXPECT_EQ(ObjectNames(sub + "/../x", 0).getObjectName(0xA500), "Parent");
    EXPECT_EQ(ObjectNames(sub + "/a/b", 0).getObjectName(0xA500), "Nested");
    EXPECT_EQ(ObjectNames(sub + "/a\\b", 0).getObjectName(0xA500), "Backslash");
    EXPECT_EQ(ObjectNames(sub + "/.", 0).getObjectName(0xA500), "Dot");
    EXPECT_EQ(ObjectNames(sub + "/..", 0).getObjectName(0xA500), "DotDot");

    // A refused stem acts like a missing file: the hex text normally, empty text in names-only
    // mode. Since each file was just read through the prefix form, absence cannot explain the
    // result.
    for (const char* stem : {"../x", "a/b", "a\\b"}) {
        ObjectNames names(sub, stem, 0);
        EXPECT_EQ(names.getObjectName(0xA500), "0x0000a500") << "stem " << stem;
        ObjectNames namesOnly(sub, stem, 1);
        EXPECT_EQ(namesOnly.getObjectName(0xA500), "") << "stem " << stem;
    }
    // "." and ".." only begin a file name in the directory.
    EXPECT_EQ(ObjectNames(sub, ".", 0).getObjectName(0xA500), "Dot");
    EXPECT_EQ(ObjectNames(sub, "..", 0).getObjectName(0xA500), "DotDot");
}

// Only a regular file is read, and opening never waits: a FIFO without a
// writer would block the open, /dev/zero would be read until memory runs out.
TEST(ObjectNamesFileKinds, OnlyARegularFileIsReadAndNothingBlocks) {
    TempDir dir;
    dir.write("plain_ObjectNames.txt", "0x0000A500 Linked\n");
    const fs::path d = dir.path();
    // Asserted because a FIFO that was not created would look like a missing file and give the
    // expected text for the wrong reason.
    ASSERT_EQ(::mkfifo((d / "fifo_ObjectNames.txt").c_str(), 0600), 0);
    fs::create_directory(d / "folder_ObjectNames.txt");
    // The type that counts is that of the link's target: this link leads to a device and must be
    // refused, while the one to plain_ObjectNames.txt must be followed.
    fs::create_symlink("/dev/zero", d / "zero_ObjectNames.txt");
    fs::create_symlink("/dev/null", d / "null_ObjectNames.txt");
    fs::create_symlink(d / "plain_ObjectNames.txt", d / "link_ObjectNames.txt");

    for (const char* stem : {"fifo", "folder", "zero", "null"})
        EXPECT_EQ(ObjectNames(d.string(), stem, 0).getObjectName(0xA500), "0x0000a500") << stem;
    // A link to a regular file is read like the file.
    EXPECT_EQ(ObjectNames(d.string(), "link", 0).getObjectName(0xA500), "Linked");
}

// A file over the byte bound is still used up to the bound, and a line that the bound cuts gives
// no entry.
TEST(ObjectNamesBounds, ReadsTheFirstPartOfAHugeFileAndCutsLongNames) {
    TempDir dir;
    std::string text = "0x0000A500 First\n0x0000A501 " + std::string(100000, 'N') + "\n";
    // Comment lines up to just before the bound, then a line across it.
    const std::string comment = "// " + std::string(1000, '-') + "\n";
    // The filler ends exactly five bytes before the bound, so just "0x000" of the next entry lies
    // inside it.
    const std::size_t upTo = ObjectNames::kMaxFileBytes - 5;
    while (text.size() + comment.size() + 3 < upTo) text += comment;
    // Pads to upTo: two slashes, the dashes and the line feed add upTo - text.size() bytes. The 3
    // in the loop condition above leaves room for them, so the unsigned subtraction cannot wrap.
    text += "//" + std::string(upTo - text.size() - 3, '-') + "\n";
    text += "0x0000A502 Across the bound\n0x0000A503 Beyond\n";
    dir.write("huge_ObjectNames.txt", text);

    ObjectNames names(dir.path().string(), "huge", 0);
    EXPECT_EQ(names.getObjectName(0xA500), "First");
    // A name that is too long keeps 255 characters and gets an ellipsis, which is one character in
    // three UTF-8 bytes, so 256 characters in all.
    EXPECT_EQ(names.getObjectName(0xA501), std::string(255, 'N') + "\xE2\x80\xA6");
    EXPECT_EQ(names.getObjectName(0xA502), "0x0000a502");
    EXPECT_EQ(names.getObjectName(0xA503), "0x0000a503");

    // A file of exactly the bound is read whole, its last line too.
    std::string exact = "0x0000A500 First\n";
    // The 16 bytes set aside are the line feed and the 15 characters of "0x0000A503 Last". The
    // line of # signs is no entry, and the last line has no line feed of its own.
    exact += std::string(ObjectNames::kMaxFileBytes - exact.size() - 16, '#') + "\n0x0000A503 Last";
    // Guards the arithmetic above: one byte less would no longer test the bound itself.
    ASSERT_EQ(exact.size(), ObjectNames::kMaxFileBytes);
    dir.write("exact_ObjectNames.txt", exact);
    EXPECT_EQ(ObjectNames(dir.path().string(), "exact", 0).getObjectName(0xA503), "Last");
}

// The largest installation one object list carries, every object and its
// panel named with the 256 characters kept (three UTF-8 bytes each), comments
// between the panels: read whole, its last name too.
TEST(ObjectNamesBounds, TheLargestInstallationWithLongNamesIsReadWhole) {
    TempDir dir;
    std::string name;
    // Each round adds one three-byte character, so the name is 256 characters but 768 bytes. A
    // limit counted in bytes would cut it.
    for (int i = 0; i < 256; ++i) name += "\xE2\x82\xAC";
    std::string text;
    char id[16];
    for (unsigned i = 0; i < 16382; ++i) {
        // Each panel gets 64 objects, numbered from bit 8 upwards. The last index, 16381, is
        // object 61 of panel 255: 0x10000000 + 0x0FF00000 + 0x3D00 = 0x1FF03D00.
        const unsigned object = 0x10000000u + (i / 64) * 0x00100000u + (i % 64) * 0x100u;
        // The first object of a panel has the panel's own identifier, so that identifier appears
        // twice in the file, with the same name unless it is the last line.
        if (i % 64 == 0) {
            std::snprintf(id, sizeof id, "0x%08X", object & 0xFFF00000u);
            text += "// panel " + std::to_string(i / 64) + "\n" + id + " " + name + "\n";
        }
        std::snprintf(id, sizeof id, "0x%08X", object);
        text += id + std::string(" ") + name + "\n";
    }
    // The text ends in a three-byte character and a line feed, so the replacement starts four
    // bytes from the end and leaves the line feed in place.
    text.replace(text.size() - 4, 3, "E");  // the last name told apart, still 256 characters
    // Keeps the test meaningful: if the generated text shrank below 12 MiB, reading it whole would
    // prove less.
    ASSERT_GT(text.size(), 12u << 20);
    dir.write("large_ObjectNames.txt", text);
    ObjectNames names(dir.path().string(), "large", 0);
    EXPECT_EQ(names.getObjectName(0x10000000), name);
    EXPECT_EQ(names.getPanelName(0x10000100), name);
    const unsigned last = 0x10000000u + (16381 / 64) * 0x00100000u + (16381 % 64) * 0x100u;
    EXPECT_EQ(names.getObjectName(last), name.substr(0, name.size() - 3) + "E");
}

// Reading stops after kMaxEntryLines entry lines, duplicates counted: their
// number, not the bytes, is what takes the time.
TEST(ObjectNamesBounds, StopsAfterTheBoundOfEntryLines) {
    TempDir dir;
    std::string text = "0x0000A500 First\n";
    char line[32];
    // With the first line this makes kMaxEntryLines - 1 entries, so "Last read" is the last one
    // inside the bound and "Beyond" the first one outside.
    for (std::size_t i = 1; i < ObjectNames::kMaxEntryLines - 1; ++i) {
        // The identifiers run from 0x00010000 to 0x000103E7 and then repeat, clear of the three
        // that are looked up. They have no names but still count as entry lines.
        std::snprintf(line, sizeof line, "0x%08zX\n", i % 1000 + 0x10000);  // duplicates count too
        text += line;
    }
    // The comment line must not be counted; if it were, "Last read" would fall outside the bound.
    text += "// not an entry\n0x0000A501 Last read\n0x0000A502 Beyond\n";
    dir.write("many_ObjectNames.txt", text);
    ObjectNames names(dir.path().string(), "many", 0);
    EXPECT_EQ(names.getObjectName(0xA500), "First");
    EXPECT_EQ(names.getObjectName(0xA501), "Last read");
    EXPECT_EQ(names.getObjectName(0xA502), "0x0000a502");
}

}  // namespace
