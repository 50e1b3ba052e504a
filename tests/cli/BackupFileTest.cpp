// The backup file's grammar: what it takes, what it refuses and where.
#include <gtest/gtest.h>

#include "cli/BackupFile.h"

namespace vurn::cli {
namespace {

struct Accepted {
    const char* text;
    std::vector<BackupEntry> entries;  // id, values, name (unused), line
};

TEST(BackupFile, AcceptsEveryFormOfTheGrammar) {
    const Accepted cases[] = {
        {"", {}},
        {"# only a comment\n\n   \t\n", {}},
        {"0x12305300 100 900 -\n", {{0x12305300, {100, 900, kNoCenter}, "", 1}}},
        // Lower-case digits, tabs, a comment right after the center, no final LF.
        {"\n0x1230540a\t-500\t480\t3# trim", {{0x1230540A, {0xFFFFFE0Cu, 480, 3}, "", 2}}},
        // CR LF line ends; hexadecimal values; the extremes of both ranges.
        {"0x12384200 0x44C 0xFFFFFFFF 0x0\r\n0x12305400 -2147483648 4294967295 -0\r\n",
         {{0x12384200, {1100, 0xFFFFFFFFu, 0}, "", 1}, {0x12305400, {0x80000000u, 0xFFFFFFFFu, 0}, "", 2}}},
        {"0x12305300 +7 -1 - # a name with # inside\n", {{0x12305300, {7, 0xFFFFFFFFu, kNoCenter}, "", 1}}},
        // Upper-case X; a leading 0 keeps a value decimal.
        {"0X12305300 0100 0X10 -\n", {{0x12305300, {100, 16, kNoCenter}, "", 1}}},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedBackup parsed = parseBackup(c.text);
        EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.front().text;
        ASSERT_EQ(parsed.entries.size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(parsed.entries[i].id, c.entries[i].id);
            EXPECT_EQ(parsed.entries[i].values, c.entries[i].values);
            EXPECT_EQ(parsed.entries[i].line, c.entries[i].line);
        }
    }
}

struct Refused {
    std::string line;
    const char* error;  // a part of the error text
};

TEST(BackupFile, RefusesMalformedLinesWithTheirNumbers) {
    const Refused cases[] = {
        {"0x12305300 100 900", "found 3 fields"},
        {"0x12305300 100 900 - 5", "found 5 fields"},
        {"foo", "found 1 field"},
        {"0x1230530 100 900 -", "not an identifier"},       // 7 digits
        {"0x123053000 100 900 -", "not an identifier"},     // 9 digits
        {"12305300 100 900 -", "not an identifier"},
        {"0x1230530g 100 900 -", "not an identifier"},
        {"0x12305300 - 900 -", "minimum is not a number"},  // only the center may be empty
        {"0x12305300 100 - -", "maximum is not a number"},
        {"0x12305300 4294967296 900 -", "minimum is not a number"},
        {"0x12305300 -2147483649 900 -", "minimum is not a number"},
        {"0x12305300 100 0x100000000 -", "maximum is not a number"},
        {"0x12305300 100 0x -", "maximum is not a number"},
        {"0x12305300 1e3 900 -", "minimum is not a number"},
        {"0x12305300 100 900 --", "center is not a number or -"},
        {"0x12305300 100 900 +", "center is not a number or -"},
        {"0x12305300 100\v900 -", "found 3 fields"},
        {std::string("0x12305300 100 900 -\0", 21), "center"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.line);
        // A good line before and after: only the bad one is refused, by its number.
        const std::string text = "# header\n0x12305400 1 2 3\n" + c.line + "\n0x12384200 1 2 -\n";
        const ParsedBackup parsed = parseBackup(text);
        ASSERT_EQ(parsed.errors.size(), 1u);
        EXPECT_EQ(parsed.errors[0].line, 3);
        EXPECT_NE(parsed.errors[0].text.find(c.error), std::string::npos) << parsed.errors[0].text;
        EXPECT_EQ(parsed.entries.size(), 2u);
    }
}

TEST(BackupFile, RefusesAnIdentifierGivenTwice) {
    const ParsedBackup parsed = parseBackup("0x12305300 1 2 -\n\n0x12305300 1 2 -\n0x12305300 3 4 -\n");
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_EQ(parsed.errors[0].line, 3);
    EXPECT_EQ(parsed.errors[0].text, "0x12305300 is already on line 1");
    EXPECT_EQ(parsed.errors[1].line, 4);
}

TEST(BackupFile, WrittenFileReadsBackTheSame) {
    const std::vector<BackupEntry> entries = {
        {0x12305300, {0, 1023, kNoCenter}, "Left throttle", 0},
        {0x12305400, {0xFFFFFE00u, 511, 0xFFFFFFFEu}, "Name with # and // inside", 0},
        {0x12384200, {1000, 0xFFFFFFFFu, kNoCenter}, "Broken\nname\x1b[2J", 0},
        {0x12481000, {0, 255, 7}, "", 0},
    };
    const std::string text = formatBackup("vurn-cal backup of VURN V2.05.0017", entries);
    // Under the header, a comment says where the minimums come from.
    EXPECT_EQ(text.rfind("# vurn-cal backup of VURN V2.05.0017\n# The minimums are the first values of the "
                         "server's state answers;",
                         0),
              0u)
        << text;
    // Inputs show signed values, servo gauges unsigned; names are comments,
    // their control characters escaped (a line break would end the line).
    EXPECT_NE(text.find("0x12305400        -512         511          -2  # Name with # and // inside\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("0x12384200        1000  4294967295           -  # Broken\\nname\\x1b[2J\n"), std::string::npos)
        << text;
    const ParsedBackup parsed = parseBackup(text);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text;
    ASSERT_EQ(parsed.entries.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(parsed.entries[i].id, entries[i].id);
        EXPECT_EQ(parsed.entries[i].values, entries[i].values);
    }
}

// Objects without a record to store are comments that restore skips; the
// raw values become a line of their own once the leading "# " goes.
TEST(BackupFile, ObjectsWithoutARecordAreComments) {
    std::vector<BackupEntry> entries = {
        {0x12305300, {100, 900, kNoCenter}, "Left throttle", 0},
        {0x12384200, {0, 0xFFFFFFFFu, 0}, "Left fuel gauge", 0},
        {0x12481000, kNoCalibration, "Center airspeed gauge", 0},
    };
    entries[1].form = BackupEntry::RawValues;
    entries[2].form = BackupEntry::NoCalibration;
    const std::string text = formatBackup("undo", entries);
    const std::string raw = "# 0x12384200 0x00000000 0xFFFFFFFF 0x00000000  # calibrated; the server's values cannot "
                            "be a record  # Left fuel gauge\n";
    ASSERT_NE(text.find(raw), std::string::npos) << text;
    EXPECT_NE(text.find("\n# 0x12481000  not calibrated; cannot be returned to none  # Center airspeed gauge\n"),
              std::string::npos)
        << text;
    const ParsedBackup parsed = parseBackup(text);
    ASSERT_TRUE(parsed.errors.empty());
    ASSERT_EQ(parsed.entries.size(), 1u);
    EXPECT_EQ(parsed.entries[0].id, 0x12305300u);

    const ParsedBackup uncommented = parseBackup(raw.substr(2));
    ASSERT_EQ(uncommented.entries.size(), 1u);
    EXPECT_EQ(uncommented.entries[0].values, (CalRecord{0, 0xFFFFFFFFu, 0}));
}

}  // namespace
}  // namespace vurn::cli
