/*
 * Feeds installation text to the parser, first as single lines, then as a stream and a file, and
 * checks the objects and error texts that come back. It then compares the demo built into the code
 * with the shipped demo files, read from the source tree. Changing the demo in one place therefore
 * means changing the installation file, and for new objects or panels the names file, as well.
 */
#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "sim/Installation.h"

namespace vurn::sim {
namespace {

// One accepted line and what it must parse to. Parts the line leaves out are expected at their
// defaults: servo 0..0, input 0..1023 (on servo and power objects too) and plugged.
struct GoodLine {
    const char* line;
    ObjectId id;
    std::uint32_t servoMin, servoMax;
    std::int32_t inputMin, inputMax;
    bool plugged;
};

TEST(InstallationLine, GoodLinesGiveTheirObject) {
    const GoodLine cases[] = {
        {"0x12305300", 0x12305300, 0, 0, 0, 1023, true},
        {"0x12305300 input=5..10", 0x12305300, 0, 0, 5, 10, true},
        {"0x12305400 input=-512..511", 0x12305400, 0, 0, -512, 511, true},
        {"0x12305400 input=-2147483648..2147483647", 0x12305400, 0, 0, INT32_MIN, INT32_MAX, true},
        {"  0x12384200\tservo=1000..2000  # comment", 0x12384200, 1000, 2000, 0, 1023, true},
        {"0x12381000 servo=0..4294967295", 0x12381000, 0, 0xFFFFFFFFu, 0, 1023, true},
        {"0X12389000 unplugged", 0x12389000, 0, 0, 0, 1023, false},
        {"0xabc", 0xABC, 0, 0, 0, 1023, true},
        {"0x12305300 unplugged input=7..7", 0x12305300, 0, 0, 7, 7, false},
    };
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.line);
        const LineResult r = parseInstallationLine(c.line);
        ASSERT_EQ(r.error, "");
        // Stops the test before the reads below would dereference an empty result.
        ASSERT_TRUE(r.object);
        EXPECT_EQ(r.object->id, c.id);
        EXPECT_EQ(r.object->servo, (OutputRange{c.servoMin, c.servoMax}));
        EXPECT_EQ(r.object->inputMin, c.inputMin);
        EXPECT_EQ(r.object->inputMax, c.inputMax);
        EXPECT_EQ(r.object->pluggedAtStart, c.plugged);
    }
}

TEST(InstallationLine, BlankAndCommentLinesGiveNothing) {
    // The third outcome besides an object and an error: neither. A valid id after the comment sign
    // must not count.
    for (const char* line : {"", "   ", "\t", "# 0x12305300", "   # servo=1..2"}) {
        SCOPED_TRACE(line);
        const LineResult r = parseInstallationLine(line);
        EXPECT_EQ(r.error, "");
        EXPECT_FALSE(r.object);
    }
}

TEST(InstallationLine, BadLinesAreRejected) {
    // The numeric limits are tried one past the end: 2147483648 for a signed input, 4294967296 for
    // an unsigned servo range.
    const char* cases[] = {
        "12305300",                         // no prefix
        "0x",                               // no digits
        "0x123053001",                      // nine digits
        "0x1230530G",                       // not hexadecimal
        "0x12305300 input=10..5",           // min above max
        "0x12305300 input=0..",             // missing max
        "0x12305300 input=0-10",            // wrong separator
        "0x12305300 input=0..2147483648",   // beyond 32 bits signed
        "0x12305300 input=1..2 input=1..2", // repeated
        "0x12305300 servo=1..2",            // servo range on an input
        "0x12384200 input=1..2",            // input range on a servo
        "0x12389000 servo=1..2",            // servo range on a power object
        "0x12384200 servo=-1..2",           // servo ranges are unsigned
        "0x12384200 servo=0..4294967296",   // beyond 32 bits
        "0x12384200 servo=1..2x",           // trailing junk
        "0x12384200 plugged",               // unknown word
        "0x12384200 unplugged unplugged",   // repeated
    };
    for (const char* line : cases) {
        SCOPED_TRACE(line);
        const LineResult r = parseInstallationLine(line);
        EXPECT_NE(r.error, "");
        // An id that was read correctly before the bad word must not come back as a half-filled
        // object.
        EXPECT_FALSE(r.object);
    }
}

TEST(InstallationFile, SortsObjectsAndNamesTheLinesOfErrors) {
    std::istringstream text(
        "# test\r\n"
        "0x12389000\r\n"
        "0x12305300 input=0..10\n"
        "bogus\n"
        "0x12389000 unplugged\n");
    const InstallationResult r = parseInstallation(text);
    ASSERT_EQ(r.errors.size(), 2u);
    EXPECT_EQ(r.errors[0].rfind("line 4:", 0), 0u) << r.errors[0];
    EXPECT_EQ(r.errors[1].rfind("line 5:", 0), 0u) << r.errors[1];
    ASSERT_EQ(r.installation.size(), 2u);
    EXPECT_EQ(r.installation[0].id, 0x12305300u);
    EXPECT_EQ(r.installation[1].id, 0x12389000u);
    EXPECT_TRUE(r.installation[1].pluggedAtStart);  // the first line for an id counts
}

TEST(InstallationFile, MissingFileIsAnError) {
    EXPECT_FALSE(loadInstallationFile("/nonexistent/installation.txt").errors.empty());
}

TEST(InstallationFile, FormattedInstallationParsesBack) {
    Installation in = demoInstallation();
    // Makes sure the written text has an unplugged object to carry through. The index needs a demo
    // of at least three objects.
    in[2].pluggedAtStart = false;
    std::istringstream text(formatInstallation(in));
    const InstallationResult r = parseInstallation(text);
    EXPECT_TRUE(r.errors.empty());
    // Parsing sorts by id, so this holds only while the demo is itself in id order.
    EXPECT_EQ(r.installation, in);
}

TEST(DemoInstallation, ShippedFileEqualsTheBuiltInDemo) {
    const InstallationResult r = loadInstallationFile(VURN_SOURCE_DIR "/demo/installation.txt");
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_EQ(r.installation, demoInstallation());
}

// What a calibration session needs to see at least once.
TEST(DemoInstallation, HoldsEveryCaseTheToolHandles) {
    const Installation demo = demoInstallation();
    auto count = [&](auto predicate) { return std::count_if(demo.begin(), demo.end(), predicate); };

    EXPECT_TRUE(std::is_sorted(demo.begin(), demo.end(), [](auto& a, auto& b) { return a.id < b.id; }));
    EXPECT_GE(count([](const SimObject& o) { return objectKind(o.id) == ObjectKind::AnalogInput && !isThreePointInput(o.id); }), 1);
    EXPECT_GE(count([](const SimObject& o) { return objectKind(o.id) == ObjectKind::AnalogInput && isThreePointInput(o.id); }), 1);
    EXPECT_GE(count([](const SimObject& o) { return hasClass(o.id, 0x81); }), 1);
    EXPECT_GE(count([](const SimObject& o) { return objectKind(o.id) == ObjectKind::Other; }), 2);

    // A powered servo with two power objects on its own panel, and a power
    // object on some other panel.
    bool twoOnOwnPanel = false, oneElsewhere = false;
    for (const SimObject& servo : demo) {
        // Servos that need no power object are passed over, so the range check and the panel
        // counts below apply to powered ones.
        if (!needsPowerObject(servo.id)) continue;
        EXPECT_LT(servo.servo.outputMin, servo.servo.outputMax) << std::hex << servo.id;
        const auto own = count([&](const SimObject& o) { return objectKind(o.id) == ObjectKind::Power && samePanel(o.id, servo.id); });
        const auto other = count([&](const SimObject& o) { return objectKind(o.id) == ObjectKind::Power && !samePanel(o.id, servo.id); });
        // The two flags gather over the whole loop, so different servos may satisfy them: one with
        // two power objects on its panel, another with a power object elsewhere.
        twoOnOwnPanel = twoOnOwnPanel || own >= 2;
        oneElsewhere = oneElsewhere || other >= 1;
    }
    EXPECT_TRUE(twoOnOwnPanel);
    EXPECT_TRUE(oneElsewhere);
}

// Every demo object and panel has a name in the shipped names file.
TEST(DemoInstallation, NamesFileNamesEveryObjectAndPanel) {
    std::ifstream in(VURN_SOURCE_DIR "/demo/demo_ObjectNames.txt");
    // Without the file, the set would stay empty and each object would be reported as unnamed.
    ASSERT_TRUE(in);
    std::set<ObjectId> named;
    std::string line;
    // Takes lines of the form "0x12305300 name": prefix at 0, eight digits from 2, a space at 10
    // and at least one character after it. Other lines are skipped, so an id written with fewer
    // digits does not count as named.
    while (std::getline(in, line))
        if (line.size() > 11 && line.rfind("0x", 0) == 0 && line[10] == ' ')
            named.insert(static_cast<ObjectId>(std::stoul(line.substr(2, 8), nullptr, 16)));
    for (const SimObject& o : demoInstallation()) {
        EXPECT_TRUE(named.count(o.id)) << std::hex << o.id;
        // Panels are looked up in the same set as objects, so a panel needs a line of its own
        // under its panel id.
        EXPECT_TRUE(named.count(panelId(o.id))) << std::hex << panelId(o.id);
    }
}

}  // namespace
}  // namespace vurn::sim
