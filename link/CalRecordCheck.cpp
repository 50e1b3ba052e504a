#include "link/CalRecordCheck.h"

#include <algorithm>

namespace vurn {

RecordProblem checkRecord(std::int32_t minimum, std::int32_t center, std::int32_t maximum,
                          RecordKind kind) {
    if (minimum == maximum) return RecordProblem::NoRange;
    if (kind == RecordKind::ThreePointInput) {
        const std::int32_t low = std::min(minimum, maximum);
        const std::int32_t high = std::max(minimum, maximum);
        if (center <= low || center >= high) return RecordProblem::CenterOutside;
    }
    return RecordProblem::None;
}

RecordProblem checkRecord(std::int32_t minimum, std::int32_t center, std::int32_t maximum,
                          RecordKind kind, const OutputRange& outputs) {
    const RecordProblem problem = checkRecord(minimum, center, maximum, kind);
    if (problem != RecordProblem::None || kind != RecordKind::ServoGauge) return problem;
    const std::uint32_t low = std::min(outputs.minimum, outputs.maximum);
    const std::uint32_t high = std::max(outputs.minimum, outputs.maximum);
    for (const std::int32_t end : {minimum, maximum}) {
        const auto value = static_cast<std::uint32_t>(end);
        if (value < low || value > high) return RecordProblem::OutsideOutputs;
    }
    return RecordProblem::None;
}

std::string recordReason(RecordProblem problem, std::int32_t minimum, std::int32_t center,
                         std::int32_t maximum, RecordKind kind, const OutputRange& outputs) {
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
        return "The range " + std::to_string(static_cast<std::uint32_t>(minimum)) + ".." +
               std::to_string(static_cast<std::uint32_t>(maximum)) +
               " goes beyond the gauge's output range " + std::to_string(outputs.minimum) + ".." +
               std::to_string(outputs.maximum) + ".";
    }
    return {};
}

std::string recordQuestion(RecordProblem problem, std::int32_t minimum, std::int32_t center,
                           std::int32_t maximum, RecordKind kind) {
    if (problem == RecordProblem::None) return {};
    return recordReason(problem, minimum, center, maximum, kind) + "\n\nStore this calibration anyway?";
}

}  // namespace vurn
