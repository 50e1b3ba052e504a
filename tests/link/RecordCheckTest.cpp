// Which records are asked about before they are stored, and what the
// question says.
#include <gtest/gtest.h>

#include <vector>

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
        // Two-point axes and servo gauges: an empty range is asked about, and
        // an axis's range of a handful of counts.
        {0, -1, 255, RecordKind::TwoPointInput, RecordProblem::None},
        {255, -1, 0, RecordKind::TwoPointInput, RecordProblem::None},  // reversed wiring
        {127, -1, 127, RecordKind::TwoPointInput, RecordProblem::NoRange},
        {0, -1, 0, RecordKind::TwoPointInput, RecordProblem::NoRange},
        {-5, -1, -4, RecordKind::TwoPointInput, RecordProblem::FewCounts},
        {-5, -1, 10, RecordKind::TwoPointInput, RecordProblem::FewCounts},
        {-5, -1, 11, RecordKind::TwoPointInput, RecordProblem::None},
        {11, -1, -5, RecordKind::TwoPointInput, RecordProblem::None},
        {520, -1, 510, RecordKind::ServoGauge, RecordProblem::None},  // judged against its outputs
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
        {10, 11, 12, RecordKind::ThreePointInput, RecordProblem::FewCounts},
        {10, 11, 26, RecordKind::ThreePointInput, RecordProblem::None},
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
        {-100, 0, -1, RecordKind::TwoPointInput, RecordProblem::None},
        {-100, -1, 0, RecordKind::TwoPointInput, RecordProblem::None},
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
        // A sliver of the outputs: under 2 % of them.
        {520, 510, {0, 1023}, RecordProblem::TinyServoRange},
        {510, 530, {0, 1023}, RecordProblem::TinyServoRange},
        {510, 531, {0, 1023}, RecordProblem::None},
        {1, 2, {0, 100}, RecordProblem::TinyServoRange},
        {1, 3, {0, 100}, RecordProblem::None},
        {0, 85899345u, {0, 0xFFFFFFFFu}, RecordProblem::TinyServoRange},  // no overflow on wide outputs
        {0, 85899346u, {0, 0xFFFFFFFFu}, RecordProblem::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vurn::checkRecord(CalRecord{c.minimum, c.maximum}, RecordKind::ServoGauge, c.outputs), c.problem)
            << c.minimum << ".." << c.maximum;
    // Inputs have no output range to be outside of.
    EXPECT_EQ(vurn::checkRecord(CalRecord{5, 90}, RecordKind::TwoPointInput, {0, 0}), RecordProblem::None);
    EXPECT_EQ(vurn::recordReason(RecordProblem::OutsideOutputs, CalRecord{900, 2100}, RecordKind::ServoGauge,
                                 {1000, 2000}),
              "The range 900..2100 goes beyond the gauge's output range 1000..2000.");
}

// Notes are said of records that work: they never count as a problem, and a
// record with a problem gets none.
TEST(CalRecordCheck, NotesWhatWorksButIsWorthALook) {
    using vurn::RecordNote;
    struct Case {
        CalRecord record;
        RecordKind kind;
        vurn::OutputRange outputs;
        std::vector<RecordNote> notes;
    };
    const Case cases[] = {
        {wizardRecord(0, 1000, 500), RecordKind::ThreePointInput, {}, {}},
        {wizardRecord(0, 1000, 50), RecordKind::ThreePointInput, {}, {}},
        {wizardRecord(0, 1000, 49), RecordKind::ThreePointInput, {}, {RecordNote::CenterNearEnd}},
        {wizardRecord(1000, 0, 951), RecordKind::ThreePointInput, {}, {RecordNote::CenterNearEnd}},
        {wizardRecord(-500, 500, -451), RecordKind::ThreePointInput, {}, {RecordNote::CenterNearEnd}},
        {wizardRecord(0, 1000, 10), RecordKind::TwoPointInput, {}, {}},  // no center of its own
        {wizardRecord(0, 1000, 1000), RecordKind::ThreePointInput, {}, {}},  // a problem, not a note
        {CalRecord{1000, 2000}, RecordKind::ServoGauge, {1000, 2000}, {RecordNote::AtOutputEdge}},
        {CalRecord{1900, 1000}, RecordKind::ServoGauge, {1000, 2000}, {RecordNote::AtOutputEdge}},
        {CalRecord{1001, 1999}, RecordKind::ServoGauge, {1000, 2000}, {}},
        {CalRecord{0, 1023}, RecordKind::TwoPointInput, {0, 1023}, {}},  // inputs have no outputs
    };
    for (const Case& c : cases)
        EXPECT_EQ(vurn::recordNotes(c.record, c.kind, c.outputs), c.notes)
            << c.record.minimum << ".." << c.record.maximum << " center " << c.record.center;
    EXPECT_EQ(vurn::noteText(RecordNote::CenterNearEnd, wizardRecord(0, 1000, 12), {}),
              "The center 12 lies within 5 % of the range from an end of 0..1000: one half of the axis has "
              "almost no travel.");
    EXPECT_EQ(vurn::noteText(RecordNote::AtOutputEdge, CalRecord{1000, 1800}, {1000, 2000}),
              "The range 1000..1800 reaches an edge of the outputs 1000..2000: the servo may be driven "
              "against its stop.");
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
    EXPECT_EQ(vurn::recordReason(RecordProblem::FewCounts, wizardRecord(-5, 4, -1), RecordKind::TwoPointInput),
              "The range -5..4 spans only 9 counts, so the axis would move in coarse steps.");
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::TinyServoRange, CalRecord{520, 510}, RecordKind::ServoGauge,
                                   {0, 1023}),
              "The range 520..510 uses only 0.9 % of the outputs 0..1023, so the gauge would hardly move.\n\n"
              "Store this calibration anyway?");
    EXPECT_EQ(vurn::recordQuestion(RecordProblem::None, CalRecord{0, 255}, RecordKind::TwoPointInput), "");
}

}  // namespace
