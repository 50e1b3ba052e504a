#include "cli/ObjectCheck.h"

#include <utility>

namespace vurn::cli {

Finding checkObject(const ServerObject& object) {
    if (!object.calibrated) return {Finding::NotCalibrated, {}};
    const RecordKind kind = recordKind(object.id);
    std::string reason = storedRecordReason(object.values, kind, object.outputs);
    if (reason.empty()) return {};
    return {Finding::BadRecord, std::move(reason)};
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
