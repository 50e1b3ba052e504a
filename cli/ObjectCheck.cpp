#include "cli/ObjectCheck.h"

namespace vurn::cli {

Finding checkObject(const ServerObject& object) {
    if (!object.calibrated) return {Finding::NotCalibrated, {}};
    const RecordKind kind = recordKind(object.id);
    const OutputRange outputs{object.outputMin, object.outputMax};
    const RecordProblem problem = checkRecord(object.values, kind, outputs);
    if (problem == RecordProblem::None) return {};
    return {Finding::BadRecord, recordReason(problem, object.values, kind, outputs)};
}

std::string findingWord(const Finding& finding) {
    switch (finding.state) {
    case Finding::Sound: break;
    case Finding::NotCalibrated: return "not calibrated";
    case Finding::BadRecord: return "bad record";
    }
    return {};
}

}  // namespace vurn::cli
