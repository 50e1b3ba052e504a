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

std::string recordQuestion(RecordProblem problem, std::int32_t minimum, std::int32_t center,
                           std::int32_t maximum, RecordKind kind) {
    std::string text;
    switch (problem) {
    case RecordProblem::None: return text;
    case RecordProblem::NoRange:
        text = "The minimum and the maximum are both " + std::to_string(minimum) +
               (kind == RecordKind::ServoGauge ? ", so the gauge would not move."
                                               : ", so the axis would not respond.");
        break;
    case RecordProblem::CenterOutside:
        text = "The center " + std::to_string(center) + " is not between the minimum " +
               std::to_string(minimum) + " and the maximum " + std::to_string(maximum) + ".";
        break;
    }
    return text + "\n\nStore this calibration anyway?";
}

}  // namespace vurn
