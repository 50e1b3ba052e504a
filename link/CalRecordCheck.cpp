#include "link/CalRecordCheck.h"

#include <algorithm>

namespace vurn {

RecordKind recordKind(ObjectId id) {
    if (objectKind(id) == ObjectKind::ServoGauge) return RecordKind::ServoGauge;
    return isThreePointInput(id) ? RecordKind::ThreePointInput : RecordKind::TwoPointInput;
}

RecordProblem checkRecord(const CalRecord& record, RecordKind kind) {
    const std::int32_t minimum = signedWord(record.minimum);
    const std::int32_t maximum = signedWord(record.maximum);
    const std::int32_t center = signedWord(record.center);
    if (minimum == maximum) return RecordProblem::NoRange;
    // The state answer carries the maximum and the center in the two words
    // that, both 0xFFFFFFFF, mean no calibration: it would be stored and then
    // shown as not calibrated.
    if (!readsAsCalibrated(record)) return RecordProblem::ReadsAsNone;
    if (kind == RecordKind::ThreePointInput) {
        // -1 between the ends would be stored as the word for no center.
        if (record.center == kNoCenter) return RecordProblem::CenterIsNone;
        const std::int32_t low = std::min(minimum, maximum);
        const std::int32_t high = std::max(minimum, maximum);
        if (center <= low || center >= high) return RecordProblem::CenterOutside;
    }
    return RecordProblem::None;
}

RecordProblem checkRecord(const CalRecord& record, RecordKind kind, const OutputRange& outputs) {
    const RecordProblem problem = checkRecord(record, kind);
    if (problem != RecordProblem::None || kind != RecordKind::ServoGauge) return problem;
    const std::uint32_t low = std::min(outputs.outputMin, outputs.outputMax);
    const std::uint32_t high = std::max(outputs.outputMin, outputs.outputMax);
    for (const std::uint32_t end : {record.minimum, record.maximum})
        if (end < low || end > high) return RecordProblem::OutsideOutputs;
    return RecordProblem::None;
}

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
    case RecordProblem::CenterOutside:
        return "The center " + std::to_string(center) + " is not between the minimum " +
               std::to_string(minimum) + " and the maximum " + std::to_string(maximum) + ".";
    case RecordProblem::OutsideOutputs:
        return "The range " + std::to_string(record.minimum) + ".." + std::to_string(record.maximum) +
               " goes beyond the gauge's output range " + std::to_string(outputs.outputMin) + ".." +
               std::to_string(outputs.outputMax) + ".";
    case RecordProblem::CenterIsNone:
        return "The center is -1, which stands for no center, so the axis would have none.";
    case RecordProblem::ReadsAsNone:
        return "The maximum is " +
               (kind == RecordKind::ServoGauge ? std::to_string(record.maximum) : std::to_string(maximum)) +
               " and there is no center, so the server would report it as not calibrated.";
    }
    return {};
}

std::string storedRecordReason(const CalRecord& record, RecordKind kind, const OutputRange& outputs) {
    return recordReason(checkRecord(record, kind, outputs), record, kind, outputs);
}

std::string recordQuestion(RecordProblem problem, const CalRecord& record, RecordKind kind) {
    if (problem == RecordProblem::None) return {};
    return recordReason(problem, record, kind) + "\n\nStore this calibration anyway?";
}

}  // namespace vurn
