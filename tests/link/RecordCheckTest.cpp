// Which records are asked about before they are stored, and what the
// question says.
#include <gtest/gtest.h>

#include "link/CalRecordCheck.h"

namespace {

using vurn::RecordKind;
using vurn::RecordProblem;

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
        {-100, -1, 100, RecordKind::ThreePointInput, RecordProblem::None},
        {0, 0, 255, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {0, 255, 255, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {0, 300, 255, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {0, -1, 255, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {255, 300, 0, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {10, 11, 12, RecordKind::ThreePointInput, RecordProblem::None},
        // An empty range is the first thing said, whatever the center.
        {127, 127, 127, RecordKind::ThreePointInput, RecordProblem::NoRange},
        {127, 5, 127, RecordKind::ThreePointInput, RecordProblem::NoRange},
        // The extremes of the 32-bit values.
        {INT32_MIN, 0, INT32_MAX, RecordKind::ThreePointInput, RecordProblem::None},
        {INT32_MIN, INT32_MIN, INT32_MAX, RecordKind::ThreePointInput, RecordProblem::CenterOutside},
        {INT32_MAX, -1, INT32_MAX, RecordKind::ServoGauge, RecordProblem::NoRange},
    };
    for (const RecordCase& c : cases)
        EXPECT_EQ(vurn::checkRecord(c.minimum, c.center, c.maximum, c.kind), c.problem)
            << c.minimum << " / " << c.center << " / " << c.maximum << ", kind "
            << static_cast<int>(c.kind);
}

TEST(CalRecordCheck, QuestionSaysWhatIsWrongWithTheNumbers) {
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::NoRange, 127, -1, 127, RecordKind::ServoGauge),
              "The minimum and the maximum are both 127, so the gauge would not move.\n\n"
              "Store this calibration anyway?");
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::NoRange, -3, -1, -3, RecordKind::TwoPointInput),
              "The minimum and the maximum are both -3, so the axis would not respond.\n\n"
              "Store this calibration anyway?");
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::CenterOutside, 0, 300, 255,
                                   RecordKind::ThreePointInput),
              "The center 300 is not between the minimum 0 and the maximum 255.\n\n"
              "Store this calibration anyway?");
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::None, 0, -1, 255, RecordKind::TwoPointInput), "");
}

}  // namespace
