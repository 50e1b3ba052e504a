// vurn-cal list, backup, restore and check against the stand-in server in
// each of its variants (ServerVariants.h): one table per command, one row
// per variant; the open cells are listed below.
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cli/BackupFile.h"
#include "tests/cli/VurnCalFixture.h"
#include "tests/support/ServerVariants.h"

namespace vurn::sim::test {
namespace {

using testsupport::ServerVariant;

// Each value stands for one command's column in the table of variants and commands. A test hands
// its own value to openWhy, which looks the pair of variant and command up in kOpen: a reason
// there skips the test, and a null lets it run and makes it count.
enum class Scenario { List, Backup, Restore, Check };

// There is no Restore entry, because that test expects a definite result from the variants that
// report a wrong first value too, and checks it in a branch of its own.
const testsupport::OpenCell<Scenario> kOpen[] = {
    {"FirstZero", Scenario::List, "list shows the state answer's first value as the minimum"},
    {"FirstRange", Scenario::List, "list shows the state answer's first value as the minimum"},
    {"FirstZero", Scenario::Backup, "backup writes the state answer's first value as the minimum"},
    {"FirstRange", Scenario::Backup, "backup writes the state answer's first value as the minimum"},
    {"FirstZero", Scenario::Check, "check judges the state answer's first value as the minimum"},
    // The low ends of the servo ranges read as minimums at the edge of their outputs.
    {"FirstRange", Scenario::Check, "check judges the state answer's first value as the minimum"},
};

// The seeded store's records, and what the demo's other objects hold.
const std::map<ObjectId, CalRecord> kSeeded = {
    {0x12305300, {100, 900, kNoCenter}},
    {0x12305400, {wordOf(-500), 480, 3}},
    {0x12384200, {1100, 1900, kNoCenter}},
};

class VurnCalVariants : public VurnCalTest, public testing::WithParamInterface<ServerVariant> {
protected:
    void SetUp() override {
        // The variant has to be set before the base SetUp runs, since that starts the server and
        // passes behave on its command line. Set afterwards, it would reach only a server started
        // later.
        behave = GetParam().behave;
        VurnCalTest::SetUp();
    }
    const char* openWhy(Scenario scenario) const { return testsupport::OpenWhy(kOpen, GetParam(), scenario); }

    // The server's store file without its comments.
    std::set<std::string> storedLines() const {
        // A set makes the comparison independent of the order in which the server writes its
        // records.
        std::set<std::string> lines;
        std::istringstream text(store());
        for (std::string line; std::getline(text, line);)
            if (!line.empty() && line[0] != '#') lines.insert(line);
        return lines;
    }
    // The store file's lines for `records`.
    static std::set<std::string> linesOf(const std::map<ObjectId, CalRecord>& records) {
        std::set<std::string> lines;
        for (const auto& [id, r] : records) {
            char line[64];
            // The words are printed as the store holds them, in eight upper-case hex digits, so a
            // minimum of -500 becomes 0xFFFFFE0C and 480 becomes 0x000001E0. A line takes 43
            // characters, four words of ten and three blanks, which fits the buffer.
            std::snprintf(line, sizeof line, "0x%08X 0x%08X 0x%08X 0x%08X", id, r.minimum, r.maximum, r.center);
            lines.insert(line);
        }
        return lines;
    }
};

TEST_P(VurnCalVariants, List) {
    if (const char* why = openWhy(Scenario::List)) GTEST_SKIP() << why;
    const Result list = run(withPort({"list", "--json"}));
    ASSERT_EQ(list.status, 0) << list.err;
    const auto json = nlohmann::json::parse(list.out);
    EXPECT_EQ(json["server"], "VURN V2.05.0017");
    // The count is asserted, not just expected, because index 2 is read further down without a
    // bounds check.
    ASSERT_EQ(json["objects"].size(), 6u) << list.out;
    for (const auto& o : json["objects"]) {
        const ObjectId id = std::stoul(o["id"].get<std::string>(), nullptr, 16);
        const auto seeded = kSeeded.find(id);
        SCOPED_TRACE(o.dump());
        EXPECT_EQ(o["calibrated"], seeded != kSeeded.end());
        // An object without a seeded record has no values to compare; that it is shown as not
        // calibrated has been checked just above.
        if (seeded == kSeeded.end()) continue;
        EXPECT_EQ(o["minimum"], signedWord(seeded->second.minimum));
        EXPECT_EQ(o["maximum"], signedWord(seeded->second.maximum));
        // A missing center is stored as a word of all ones, which would read as -1 when signed.
        // The listing must give null instead, so that it cannot be taken for a real center.
        if (seeded->second.center == kNoCenter)
            EXPECT_TRUE(o["center"].is_null());
        else
            EXPECT_EQ(o["center"], signedWord(seeded->second.center));
    }
    // The output range is not part of a stored record, which holds only minimum, maximum and
    // center, so it is checked apart from kSeeded.
    EXPECT_EQ(json["objects"][2]["output_min"], 1000);
    EXPECT_EQ(json["objects"][2]["output_max"], 2000);
}

TEST_P(VurnCalVariants, Backup) {
    if (const char* why = openWhy(Scenario::Backup)) GTEST_SKIP() << why;
    const Result backup = run(withPort({"backup", dir.file("backup.txt")}));
    ASSERT_EQ(backup.status, 0) << backup.err;
    const cli::ParsedBackup parsed = cli::parseBackup(readFile(dir.file("backup.txt")));
    ASSERT_TRUE(parsed.errors.empty());
    std::map<ObjectId, CalRecord> records;
    // Keyed by identifier, the entries compare equal to kSeeded whatever their order in the file,
    // and an uncalibrated object that slipped into the backup would show as an extra key.
    for (const cli::BackupEntry& e : parsed.entries) records[e.id] = e.values;
    EXPECT_EQ(records, kSeeded);
}

// One record unchanged, one changed, one new: the server keeps both stores,
// or restore says which were not stored.
TEST_P(VurnCalVariants, Restore) {
    if (const char* why = openWhy(Scenario::Restore)) GTEST_SKIP() << why;
    std::ofstream(dir.file("edited.txt")) << "0x12305300 100 900 -\n"
                                             "0x12384200 1200 1800 -\n"
                                             "0x12481000 10 250 -\n";
    const Result r = run(withPort({"restore", dir.file("edited.txt")}));
    // This case is taken before KeepsStores is asked, because a wrong first value stops the
    // restore at its first read-back, whether or not the server keeps what it is sent.
    if (std::strstr(GetParam().behave, "first-")) {
        // The server does not report minimums: the first read-back shows it,
        // and nothing more is stored. Its first value made the unchanged
        // record look changed.
        EXPECT_EQ(r.status, 3) << r.out << r.err;
        for (const char* line : {"0x12305300  stored      100..900; the server reports 0..900: it does not report "
                                 "stored minimums\n",
                                 "0x12384200  not stored  not sent\n", "0x12481000  not stored  not sent\n"})
            EXPECT_NE(r.out.find(line), std::string::npos) << line << " in:\n" << r.out;
        EXPECT_NE(r.err.find("does not report stored minimums"), std::string::npos) << r.err;
        // One record was sent, but with the 100..900 it already had, so the store file still
        // equals the seed.
        EXPECT_EQ(storedLines(), linesOf(kSeeded));
    } else if (testsupport::KeepsStores(GetParam())) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("2 changed (2 stored and read back), 1 unchanged, 0 skipped"), std::string::npos)
            << r.out;
        std::map<ObjectId, CalRecord> expected = kSeeded;
        expected[0x12384200] = {1200, 1800, kNoCenter};
        expected[0x12481000] = {10, 250, kNoCenter};
        EXPECT_EQ(storedLines(), linesOf(expected));
    } else {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const char* line : {"0x12384200  not stored", "0x12481000  not stored"})
            EXPECT_NE(r.out.find(line), std::string::npos) << line << " in:\n" << r.out;
        EXPECT_EQ(storedLines(), linesOf(kSeeded));
    }
}

TEST_P(VurnCalVariants, Check) {
    if (const char* why = openWhy(Scenario::Check)) GTEST_SKIP() << why;
    // This replaces the server that SetUp started, with the same variant because behave is
    // unchanged. All six calibratable objects get a record here; with the seed alone three would
    // be uncalibrated and the check could not report all of them sound.
    startSim("0x12305300 0x00000064 0x00000384 0xFFFFFFFF\n"
             "0x12305400 0xFFFFFE0C 0x000001E0 0x00000003\n"
             "0x12384200 0x0000044C 0x0000076C 0xFFFFFFFF\n"
             "0x12481000 0x0000000A 0x000000FA 0xFFFFFFFF\n"
             "0x12505401 0x00000064 0x00000FA0 0x000007D0\n"
             "0x12584200 0x00000258 0x00000960 0xFFFFFFFF\n");
    const Result r = run(withPort({"check"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "all 6 objects calibrated and sound\n");
}

// The variant's name becomes the last part of the test name, so GoogleTest needs it to be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Variants, VurnCalVariants, testing::ValuesIn(testsupport::kServerVariants),
                         [](const testing::TestParamInfo<ServerVariant>& info) { return info.param.name; });

}  // namespace
}  // namespace vurn::sim::test
