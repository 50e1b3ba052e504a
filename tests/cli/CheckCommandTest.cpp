// vurn-cal check and list's column of the same: the records a server stores,
// read back through its state answers, judged as the wizards judge them.
#include <map>

#include <nlohmann/json.hpp>

#include "tests/cli/VurnCalFixture.h"

namespace vurn::sim::test {
namespace {

// Runs vurn-cal commands against a simulated server and compares exit status, printed text and
// JSON. All but the last test build a store text from one table of six sound records, change or
// drop some of them, start the simulator with the result and then run the command. The exit status
// has three levels: 0 when every object is ready, even with notes; 1 when at least one is not; 2
// when the command itself fails.
class VurnCalCheck : public VurnCalTest {};

// Every calibratable object of the demo, each calibrated and sound.
const std::map<std::string, std::string> kSoundRecords = {
    {"0x12305300", "0x00000064 0x00000384 0xFFFFFFFF"},  // two-point 100..900
    {"0x12305400", "0xFFFFFE0C 0x000001E0 0x00000003"},  // three-point -500..480 center 3
    {"0x12384200", "0x0000044C 0x0000076C 0xFFFFFFFF"},  // servo 1100..1900 of 1000..2000
    {"0x12481000", "0x0000000A 0x000000FA 0xFFFFFFFF"},  // servo 10..250 of 0..255
    {"0x12505401", "0x00000064 0x00000FA0 0x000007D0"},  // three-point 100..4000 center 2000
    {"0x12584200", "0x00000258 0x00000960 0xFFFFFFFF"},  // servo 600..2400 of 500..2500
};

// The sound store with `id`'s line replaced by `record` (none: left out).
std::string storeWith(const std::string& id, const std::string& record) {
    std::string text;
    // An id that matches no object, such as the empty one, yields the whole sound store. The map
    // keeps the lines in identifier order.
    for (const auto& [object, values] : kSoundRecords) {
        if (object != id)
            text += object + " " + values + "\n";
        else if (!record.empty())
            text += object + " " + record + "\n";
    }
    return text;
}

// Each case disturbs at most one object, so the full output is either the all-sound line or one
// finding plus a summary that counts one. Output is compared whole, so a finding on any of the
// five untouched objects fails the case too.
TEST_F(VurnCalCheck, ReportsEachObjectNotReadyWithItsReason) {
    struct Case {
        const char* what;
        // Both go to storeWith: an id with an empty record drops that object's line, and two empty
        // strings change nothing.
        std::string id, record;
        int status;
        std::string line;  // the object's line; empty: none
    };
    // An all-ones maximum is read in two ways here. With an all-ones center beside it, both axis
    // objects count as not calibrated; the fuel gauge with center 0 counts as calibrated, and its
    // maximum is shown unsigned as 4294967295. The last case has its ends reversed and is judged
    // by their distance: 2 of 255 is 0.78 %, printed as 0.7, so the figure is cut off and not
    // rounded.
    const Case cases[] = {
        {"all sound", "", "", 0, ""},
        {"never calibrated", "0x12481000", "", 1, "0x12481000  not calibrated  Center airspeed gauge\n"},
        // Stored, but its state answer is that of no calibration.
        {"two-point maximum -1", "0x12305300", "0x00000064 0xFFFFFFFF 0xFFFFFFFF", 1,
         "0x12305300  not calibrated  Left throttle\n"},
        {"equal ends", "0x12305300", "0x000001F4 0x000001F4 0xFFFFFFFF", 1,
         "0x12305300  bad record      Left throttle  "
         "The minimum and the maximum are both 500, so the axis would not respond.\n"},
        {"center outside", "0x12505401", "0x00000064 0x00000FA0 0x00001388", 1,
         "0x12505401  bad record      Right elevator trim  "
         "The center 5000 is not between the minimum 100 and the maximum 4000.\n"},
        {"beyond the outputs", "0x12584200", "0x00000190 0x00000960 0xFFFFFFFF", 1,
         "0x12584200  bad record      Right oil pressure gauge  "
         "The range 400..2400 goes beyond the gauge's output range 500..2500.\n"},
        // What a server that does not report the stored record may answer.
        {"calibrated, values not a record", "0x12384200", "0x00000000 0xFFFFFFFF 0x00000000", 1,
         "0x12384200  bad record      Left fuel gauge  "
         "The range 0..4294967295 goes beyond the gauge's output range 1000..2000.\n"},
        {"three-point maximum -1", "0x12305400", "0x00000005 0xFFFFFFFF 0xFFFFFFFF", 1,
         "0x12305400  not calibrated  Left rudder trim\n"},
        {"a handful of counts", "0x12305300", "0x00000064 0x0000006E 0xFFFFFFFF", 1,
         "0x12305300  bad record      Left throttle  "
         "The range 100..110 spans only 10 counts, so the axis would move in coarse steps.\n"},
        {"a sliver of the outputs", "0x12481000", "0x0000000C 0x0000000A 0xFFFFFFFF", 1,
         "0x12481000  bad record      Center airspeed gauge  "
         "The range 12..10 uses only 0.7 % of the outputs 0..255, so the gauge would hardly move.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startSim(storeWith(c.id, c.record));
        const Result r = run(withPort({"--names", kDemoNames, "check"}));
        EXPECT_EQ(r.status, c.status) << r.err;
        // Findings are results, not errors: even with status 1 they go to standard output and
        // standard error stays empty.
        EXPECT_EQ(r.err, "");
        // The expected summary is derived from the expected line: the words "not calibrated" in it
        // select that count, otherwise the bad record is counted. A new case whose reason text
        // contains those words would get the wrong summary.
        if (c.line.empty())
            EXPECT_EQ(r.out, "all 6 objects calibrated and sound\n");
        else
            EXPECT_EQ(r.out, c.line + "1 of 6 objects need calibration: " +
                                 (c.line.find("not calibrated") != std::string::npos ? "1 not calibrated, 0 bad records\n"
                                                                                     : "0 not calibrated, 1 bad record\n"));
    }
}

// A record that works but is worth a look is said as a note: the status
// stays 0, for a script the object is ready.
TEST_F(VurnCalCheck, NotesKeepTheStatus) {
    auto records = kSoundRecords;
    // The minimum 0 equals the lowest output, which is still inside the range and so only a note;
    // 400 against outputs from 500 in the test above is a bad record.
    records["0x12481000"] = "0x00000000 0x000000FA 0xFFFFFFFF";  // servo 0..250 of 0..255
    // The range spans 980 counts, 5 % of which is 49; the center is 18 counts from the minimum, so
    // it is between the ends but too near one.
    records["0x12305400"] = "0xFFFFFE0C 0x000001E0 0xFFFFFE1E";  // three-point -500..480 center -482
    std::string store;
    for (const auto& [id, values] : records) store += id + " " + values + "\n";
    startSim(store);
    const Result r = run(withPort({"--names", kDemoNames, "check"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Names are padded to the longest one printed, here 21 characters, not to the longest of all
    // six objects.
    EXPECT_EQ(r.out,
              "0x12305400  note            Left rudder trim       The center -482 lies within 5 % of the range from an "
              "end of -500..480: one half of the axis has almost no travel.\n"
              "0x12481000  note            Center airspeed gauge  The range 0..250 reaches an edge of the outputs "
              "0..255: the servo may be driven against its stop.\n"
              "all 6 objects calibrated and sound; 2 notes\n");

    const auto doc = nlohmann::json::parse(run(withPort({"check", "--json"})).out);
    EXPECT_EQ(doc["objects"].size(), 0u);
    // Stops the test on a wrong count, because indexing a const JSON array past its end is
    // undefined.
    ASSERT_EQ(doc["notes"].size(), 2u);
    EXPECT_EQ(doc["notes"][1]["id"], "0x12481000");
    EXPECT_EQ(doc["notes"][1]["note"],
              "The range 0..250 reaches an edge of the outputs 0..255: the servo may be driven against its stop.");
}

TEST_F(VurnCalCheck, JsonAndListMarkTheSameObjects) {
    std::string store = storeWith("0x12481000", "");
    // The 21 characters are the identifier, a space and the minimum. Only the minimum changes,
    // from 100 to 900, which makes it equal to the maximum already stored.
    store.replace(store.find("0x12305300 0x00000064"), 21, "0x12305300 0x00000384");  // 900..900
    startSim(store);

    const Result json = run(withPort({"--names", kDemoNames, "check", "--json"}));
    EXPECT_EQ(json.status, 1) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    // The object left out of the store is still counted, as the server knows it without a
    // calibration.
    EXPECT_EQ(doc["checked"], 6);
    EXPECT_EQ(doc["not_calibrated"], 1);
    EXPECT_EQ(doc["bad_records"], 1);
    ASSERT_EQ(doc["objects"].size(), 2u) << json.out;
    EXPECT_EQ(doc["objects"][0]["id"], "0x12305300");
    EXPECT_EQ(doc["objects"][0]["name"], "Left throttle");
    EXPECT_EQ(doc["objects"][0]["finding"], "bad record");
    EXPECT_EQ(doc["objects"][0]["reason"], "The minimum and the maximum are both 900, so the axis would not respond.");
    EXPECT_EQ(doc["objects"][1]["id"], "0x12481000");
    EXPECT_EQ(doc["objects"][1]["finding"], "not calibrated");
    EXPECT_TRUE(doc["objects"][1]["reason"].is_null());

    // list --wide keeps its columns and adds the mark at the end, the names padded.
    const Result list = run(withPort({"--names", kDemoNames, "list", "--wide"}));
    // Unlike check, list succeeds even when it marks objects as not ready.
    EXPECT_EQ(list.status, 0) << list.err;
    // 24 less 13 characters gives 11 spaces, the padding that brings the shorter name to the width
    // of the longest.
    const std::string pad(std::string("Right oil pressure gauge").size() - std::string("Left throttle").size(), ' ');
    EXPECT_NE(list.out.find("  CENTER  NAME" + std::string(20, ' ') + "  CHECK\n"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("         900          900            -  Left throttle" + pad + "  bad record\n"),
              std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("  Center airspeed gauge" + std::string(3, ' ') + "  not calibrated\n"), std::string::npos)
        << list.out;
    EXPECT_NE(list.out.find("  Right oil pressure gauge\n"), std::string::npos) << "nothing trails a sound one:\n"
                                                                                << list.out;
    // Without it every line fits 80 columns, the state what check says, a
    // 24-character name whole.
    const Result narrow = run(withPort({"--names", kDemoNames, "list"}));
    EXPECT_EQ(narrow.status, 0) << narrow.err;
    std::istringstream lines(narrow.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
    // The last element is wrapped in std::string because a braced list in a range-for needs one
    // element type. It also stops before the values, which are therefore not compared.
    for (const std::string& line :
         {"IDENTIFIER  NAME" + std::string(20, ' ') + "  STATE           VALUES\n",
          "0x12305300  Left throttle" + pad + "  bad record      900..900\n",
          "0x12305400  Left rudder trim" + std::string(8, ' ') + "  calibrated      -500..480 center 3\n",
          "0x12481000  Center airspeed gauge" + std::string(3, ' ') + "  not calibrated  -\n",
          std::string("0x12584200  Right oil pressure gauge  calibrated      ")})
        EXPECT_NE(narrow.out.find(line), std::string::npos) << line << "in:\n" << narrow.out;

    // The copy is needed: a reference into the parsed temporary would dangle after this statement.
    const auto listed = nlohmann::json::parse(run(withPort({"list", "--json"})).out)["objects"];
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed[0]["check"], "bad record");
    EXPECT_EQ(listed[0]["check_reason"], doc["objects"][0]["reason"]);
    // Entries follow identifier order, so index 1 is the sound rudder trim and index 3 the
    // airspeed gauge without a record.
    EXPECT_TRUE(listed[1]["check"].is_null());
    EXPECT_EQ(listed[3]["check"], "not calibrated");
}

TEST_F(VurnCalCheck, ErrorsEndWithStatusTwo) {
    sim.reset();  // nothing listens on the port now
    const Result r = run(withPort({"check"}));
    EXPECT_EQ(r.status, 2);
    // Only the start is compared, since the port number and what follows it can vary.
    EXPECT_EQ(r.err.rfind("vurn-cal: cannot connect to localhost port ", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace vurn::sim::test
