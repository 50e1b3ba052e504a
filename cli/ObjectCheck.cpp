#include "cli/ObjectCheck.h"

#include <utility>

namespace vurn::cli {

Finding checkObject(ObjectId id, const CVURN_CalObject& object) {
    if (!object.calibrated) return {Finding::NotCalibrated, {}};
    std::string reason = storedRecordReason(*object.stored, recordKind(id), outputRange(object));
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
