/*
 * Judges whether a calibration record makes sense to store and puts the verdict into words. An
 * object id is first sorted into a kind, which decides whether the words are read as signed input
 * counts or unsigned output values and which tests apply. checkRecord returns the first problem it
 * meets, and recordNotes adds milder remarks only for records that pass. The text functions build
 * their sentences from the problem or note they are handed, so they need the same record, kind and
 * outputs that the verdict came from. Nothing is kept between calls.
 */
#include "link/CalRecordCheck.h"

#include <algorithm>

namespace vurn {

namespace {

// The width of a range, in counts, as wide as 32-bit ends can make it.
std::int64_t span(std::int64_t a, std::int64_t b) { return a > b ? a - b : b - a; }

// The words are read as signed: 0xFFFFFF9C is -100, so with a maximum of 100 the span is 200.
// Swapped ends give the same span.
std::int64_t inputSpan(const CalRecord& record) {
    return span(signedWord(record.minimum), signedWord(record.maximum));
}

// A servo's ends are unsigned: they are output values.
std::int64_t servoSpan(const CalRecord& record) { return span(record.minimum, record.maximum); }
std::int64_t outputSpan(const OutputRange& outputs) { return span(outputs.outputMin, outputs.outputMax); }

// Gives one decimal, cut off and not rounded, so a share just under a limit is not shown as the
// limit: 499 of 10000 is 49 tenths, "4.9". An empty whole gives "0" instead of dividing by zero.
std::string percentOf(std::int64_t part, std::int64_t whole) {
    if (whole <= 0) return "0";
    const std::int64_t tenths = part * 1000 / whole;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

// Whatever is neither a servo gauge nor a three-point input counts as a two-point input; the id is
// not checked for being an object that can be calibrated.
RecordKind recordKind(ObjectId id) {
    if (objectKind(id) == ObjectKind::ServoGauge) return RecordKind::ServoGauge;
    return isThreePointInput(id) ? RecordKind::ThreePointInput : RecordKind::TwoPointInput;
}

// The order decides which problem is reported. A record with all three words empty has equal ends,
// so it comes out as NoRange and not as ReadsAsNone.
RecordProblem checkRecord(const CalRecord& record, RecordKind kind) {
    const std::int32_t minimum = signedWord(record.minimum);
    const std::int32_t maximum = signedWord(record.maximum);
    const std::int32_t center = signedWord(record.center);
    if (minimum == maximum) return RecordProblem::NoRange;
    // The state answer carries the maximum and the center in the two words
    // that, both 0xFFFFFFFF, mean no calibration: it would be stored and then
    // shown as not calibrated.
    if (!readsAsCalibrated(record)) return RecordProblem::ReadsAsNone;
    // A servo's range is judged against its outputs, which this check has not.
    if (kind != RecordKind::ServoGauge && inputSpan(record) < kFewestInputCounts) return RecordProblem::FewCounts;
    if (kind == RecordKind::ThreePointInput) {
        // -1 between the ends would be stored as the word for no center.
        if (record.center == kNoCenter) return RecordProblem::CenterIsNone;
        // An axis may run backwards, so the ends are sorted first: with minimum 900 and maximum
        // 100 a center of 500 lies inside. A center equal to an end is refused, as one half would
        // have no travel.
        const std::int32_t low = std::min(minimum, maximum);
        const std::int32_t high = std::max(minimum, maximum);
        if (center <= low || center >= high) return RecordProblem::CenterOutside;
    }
    return RecordProblem::None;
}

// Adds the servo tests to the check above. For inputs the outputs are not looked at, so their
// values do not matter there.
RecordProblem checkRecord(const CalRecord& record, RecordKind kind, const OutputRange& outputs) {
    const RecordProblem problem = checkRecord(record, kind);
    if (problem != RecordProblem::None || kind != RecordKind::ServoGauge) return problem;
    // The outputs may be reversed too, and are compared unsigned, like the servo's ends.
    const std::uint32_t low = std::min(outputs.outputMin, outputs.outputMax);
    const std::uint32_t high = std::max(outputs.outputMin, outputs.outputMax);
    for (const std::uint32_t end : {record.minimum, record.maximum})
        if (end < low || end > high) return RecordProblem::OutsideOutputs;
    // Multiplying avoids the loss of a division, and 64 bits hold both products. If the limit were
    // 10 %, outputs 0..4095 would need 410 counts: 41000 reaches 40950, while 409 gives 40900 and
    // fails. A share exactly at the limit passes.
    if (servoSpan(record) * 100 < outputSpan(outputs) * kSmallestServoPercent) return RecordProblem::TinyServoRange;
    return RecordProblem::None;
}

std::vector<RecordNote> recordNotes(const CalRecord& record, RecordKind kind, const OutputRange& outputs) {
    std::vector<RecordNote> notes;
    // A record with a problem gets no notes, so an empty list alone does not mean that the record
    // is fine.
    if (checkRecord(record, kind, outputs) != RecordProblem::None) return notes;
    if (kind == RecordKind::ThreePointInput) {
        const std::int64_t center = signedWord(record.center);
        // The distance to the closer end, at least 1 because the check has put the center strictly
        // inside. If the margin were 10 %, a center of 60 in 0..1000 would be noted (6000 < 10000)
        // and one of 100 would not.
        const std::int64_t nearest = std::min(span(center, signedWord(record.minimum)),
                                              span(center, signedWord(record.maximum)));
        if (nearest * 100 < inputSpan(record) * kCenterMarginPercent) notes.push_back(RecordNote::CenterNearEnd);
    }
    if (kind == RecordKind::ServoGauge) {
        const std::uint32_t low = std::min(outputs.outputMin, outputs.outputMax);
        const std::uint32_t high = std::max(outputs.outputMin, outputs.outputMax);
        for (const std::uint32_t end : {record.minimum, record.maximum})
            if (end == low || end == high) {
                notes.push_back(RecordNote::AtOutputEdge);
                // One note is enough, even when both ends lie on an edge.
                break;
            }
    }
    return notes;
}

// RecordNote::None gives an empty string. The outputs are used only for AtOutputEdge.
std::string noteText(RecordNote note, const CalRecord& record, const OutputRange& outputs) {
    switch (note) {
    case RecordNote::None: break;
    case RecordNote::CenterNearEnd:
        return "The center " + std::to_string(signedWord(record.center)) + " lies within " +
               std::to_string(kCenterMarginPercent) + " % of the range from an end of " +
               std::to_string(signedWord(record.minimum)) + ".." + std::to_string(signedWord(record.maximum)) +
               ": one half of the axis has almost no travel.";
    case RecordNote::AtOutputEdge:
        return "The range " + std::to_string(record.minimum) + ".." + std::to_string(record.maximum) +
               " reaches an edge of the outputs " + std::to_string(outputs.outputMin) + ".." +
               std::to_string(outputs.outputMax) + ": the servo may be driven against its stop.";
    }
    return {};
}

// Words the given problem without testing the record again; None gives an empty string.
std::string recordReason(RecordProblem problem, const CalRecord& record, RecordKind kind,
                         const OutputRange& outputs) {
    const std::int32_t minimum = signedWord(record.minimum);
    const std::int32_t maximum = signedWord(record.maximum);
    const std::int32_t center = signedWord(record.center);
    switch (problem) {
    case RecordProblem::None: break;
    case RecordProblem::NoRange:
        return "The minimum and the maximum are both " + std::to_string(minimum) +
               (kind == RecordKind::ServoGauge ? ", so the gauge would not move."
                                               : ", so the axis would not respond.");
    case RecordProblem::FewCounts:
        // checkRecord reports this for inputs only, hence the signed ends.
        return "The range " + std::to_string(minimum) + ".." + std::to_string(maximum) + " spans only " +
               std::to_string(inputSpan(record)) + " counts, so the axis would move in coarse steps.";
    case RecordProblem::CenterOutside:
        return "The center " + std::to_string(center) + " is not between the minimum " +
               std::to_string(minimum) + " and the maximum " + std::to_string(maximum) + ".";
    case RecordProblem::OutsideOutputs:
        return "The range " + std::to_string(record.minimum) + ".." + std::to_string(record.maximum) +
               " goes beyond the gauge's output range " + std::to_string(outputs.outputMin) + ".." +
               std::to_string(outputs.outputMax) + ".";
    case RecordProblem::TinyServoRange:
        // The percentage repeats the comparison of the check in readable form: 100 counts of
        // outputs 0..4095 read as 2.4 %.
        return "The range " + std::to_string(record.minimum) + ".." + std::to_string(record.maximum) +
               " uses only " + percentOf(servoSpan(record), outputSpan(outputs)) + " % of the outputs " +
               std::to_string(outputs.outputMin) + ".." + std::to_string(outputs.outputMax) +
               ", so the gauge would hardly move.";
    case RecordProblem::CenterIsNone:
        return "The center is -1, which stands for no center, so the axis would have none.";
    case RecordProblem::ReadsAsNone:
        // The same word reads differently by kind: an empty maximum is 4294967295 for a servo and
        // -1 for an input.
        return "The maximum is " +
               (kind == RecordKind::ServoGauge ? std::to_string(record.maximum) : std::to_string(maximum)) +
               " and there is no center, so the server would report it as not calibrated.";
    }
    return {};
}

// Runs the full check and words its result, so an empty string means that no problem was found.
std::string storedRecordReason(const CalRecord& record, RecordKind kind, const OutputRange& outputs) {
    return recordReason(checkRecord(record, kind, outputs), record, kind, outputs);
}

std::string recordQuestion(RecordProblem problem, const CalRecord& record, RecordKind kind,
                           const OutputRange& outputs) {
    // An empty string tells the caller that there is nothing to ask; without this line the
    // question would appear with no reason before it.
    if (problem == RecordProblem::None) return {};
    return recordReason(problem, record, kind, outputs) + "\n\nStore this calibration anyway?";
}

}  // namespace vurn
