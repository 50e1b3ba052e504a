// Which records are asked about before they are stored, and what the
// question says.
#include <gtest/gtest.h>

#include "link/CalRecordCheck.h"

namespace {

using vurn::CalRecord;
using vurn::RecordKind;
using vurn::RecordProblem;
using vurn::wizardRecord;

struct RecordCase {
    std::int32_t minimum;
    std::int32_t center;
    std::int32_t maximum;
    RecordKind kind;
    RecordProblem problem;
};

TEST(CalRecordCheck, AsksAboutRecordsThatCannotWork) {
    const RecordCase cases[] = {
        // Two-point axes and servo gauges: only an empty range is asked about.
        {0, -1, 255, RecordKind::TwoPointInput, RecordProblem::None},
        {255, -1, 0, RecordKind::TwoPointInput, RecordProblem::None},  // reversed wiring
        {127, -1, 127, RecordKind::TwoPointInput, RecordProblem::NoRange},
        {0, -1, 0, RecordKind::TwoPointInput, RecordProblem::NoRange},
        {-5, -1, -4, RecordKind::TwoPointInput, RecordProblem::None},
        {1500, -1, 1500, RecordKind::ServoGauge, RecordProblem::NoRange},
        {1200, -1, 1800, RecordKind::ServoGauge, RecordProblem::None},
        {1800, -1, 1200, RecordKind::ServoGauge, RecordProblem::None},
        // Their center is not theirs to check.
        {0, 900, 255, RecordKind::ServoGauge, RecordProblem::None},
        {0, 900, 255, RecordKind::TwoPointInput, RecordProblem::None},
        // Three-point axes: the center lies strictly between the ends, in
        // either order.
        {0, 128, 255, RecordKind::ThreePointInput, RecordProblem::None},
        {255, 128, 0, RecordKind::ThreePointInput, RecordProblem::None},
        // -1 is the word for no center, wherever it lies.
        {-100, -1, 100, RecordKind::ThreePointInput, RecordProblem::CenterIsNone},
        {100, -1, -100, RecordKind::ThreePointInput, RecordProblem::CenterIsNone},
        {-100, -2, 100, RecordKind::ThreePointInput, RecordProblem::None},
        {0, 0, 255, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {0, 255, 255, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {0, 300, 255, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {0, -1, 255, RecordKind::ThreePointInput, RecordProblem::CenterIsNone},
        {255, 300, 0, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {10, 11, 12, RecordKind::ThreePointInput, RecordProblem::None},
        // An empty range is the first thing said, whatever the center.
        {127, 127, 127, RecordKind::ThreePointInput, RecordProblem::NoRange},
        {127, 5, 127, RecordKind::ThreePointInput, RecordProblem::NoRange},
        // The extremes of the 32-bit values.
        {INT32_MIN, 0, INT32_MAX, RecordKind::ThreePointInput, RecordProblem::None},
        {INT32_MIN, INT32_MIN, INT32_MAX, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {INT32_MAX, -1, INT32_MAX, RecordKind::ServoGauge, RecordProblem::NoRange},
        // A maximum of -1 with no center is what the state answer says of no
        // calibration at all; any other center keeps it readable.
        {0, -1, -1, RecordKind::TwoPointInput, RecordProblem::ReadsAsNone},
        {1000, -1, -1, RecordKind::ServoGauge, RecordProblem::ReadsAsNone},
        {5, -1, -1, RecordKind::ThreePointInput, RecordProblem::ReadsAsNone},
        {-1, -1, -1, RecordKind::TwoPointInput, RecordProblem::NoRange},
        {0, 0, -1, RecordKind::TwoPointInput, RecordProblem::None},
        {-1, -1, 0, RecordKind::TwoPointInput, RecordProblem::None},
    };
    for (const RecordCase& c : cases)
        EXPECT_EQ(vurn::checkRecord(wizardRecord(c.minimum, c.maximum, c.center), c.kind), c.problem)
            << c.minimum << " / " << c.center << " / " << c.maximum << ", kind "
            << static_cast<int>(c.kind);
}

// A record from a file, not from the wizard's bounded controls: a servo
// gauge's ends must lie within the output range the server reports.
TEST(CalRecordCheck, ServoEndsLieWithinTheOutputRange) {
    struct Case {
        std::uint32_t minimum, maximum;
        vurn::OutputRange outputs;
        RecordProblem problem;
    };
    const Case cases[] = {
        {1000, 2000, {1000, 2000}, RecordProblem::None},
        {2000, 1000, {1000, 2000}, RecordProblem::None},
        {999, 2000, {1000, 2000}, RecordProblem::OutsideOutputs},
        {1000, 2001, {1000, 2000}, RecordProblem::OutsideOutputs},
        {3000000000u, 1500, {1000, 4000000000u}, RecordProblem::None},  // unsigned, not negative
        {10, 20, {0, 0}, RecordProblem::OutsideOutputs},                // no range reported
        {1500, 1500, {1000, 2000}, RecordProblem::NoRange},             // said first
        {1000, 0xFFFFFFFFu, {0, 0xFFFFFFFFu}, RecordProblem::ReadsAsNone},  // within, yet unreadable
    };
    for (const Case& c : cases)
        EXPECT_EQ(vurn::checkRecord(CalRecord{c.minimum, c.maximum}, RecordKind::ServoGauge, c.outputs), c.problem)
            << c.minimum << ".." << c.maximum;
    // Inputs have no output range to be outside of.
    EXPECT_EQ(vurn::checkRecord(CalRecord{5, 9}, RecordKind::TwoPointInput, {0, 0}), RecordProblem::None);
    EXPECT_EQ(vurn::recordReason(RecordProblem::OutsideOutputs, CalRecord{900, 2100}, RecordKind::ServoGauge,
                                 {1000, 2000}),
              "The range 900..2100 goes beyond the gauge's output range 1000..2000.");
}

TEST(CalRecordCheck, QuestionSaysWhatIsWrongWithTheNumbers) {
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::NoRange, CalRecord{127, 127}, RecordKind::ServoGauge),
              "The minimum and the maximum are both 127, so the gauge would not move.\n\n"
              "Store this calibration anyway?");
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::NoRange, wizardRecord(-3, -3, -1), RecordKind::TwoPointInput),
              "The minimum and the maximum are both -3, so the axis would not respond.\n\n"
              "Store this calibration anyway?");
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::CenterOutside, CalRecord{0, 255, 300},
                                   RecordKind::ThreePointInput),
              "The center 300 is not between the minimum 0 and the maximum 255.\n\n"
              "Store this calibration anyway?");
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::CenterIsNone, wizardRecord(-100, 100, -1),
                                   RecordKind::ThreePointInput),
              "The center is -1, which stands for no center, so the axis would have none.\n\n"
              "Store this calibration anyway?");
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::ReadsAsNone, wizardRecord(0, -1, -1), RecordKind::TwoPointInput),
              "The maximum is -1 and there is no center, so the server would report it as not calibrated.\n\n"
              "Store this calibration anyway?");
    EXPECT_EQ(vurn::recordReason(RecordProblem::ReadsAsNone, CalRecord{1000, 0xFFFFFFFFu}, RecordKind::ServoGauge),
              "The maximum is 4294967295 and there is no center, so the server would report it as not calibrated.");
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::None, CalRecord{0, 255}, RecordKind::TwoPointInput), "");
}

}  // namespace
