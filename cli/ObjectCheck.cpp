/*
 * Sorts an object into one of three states, the first that applies: not calibrated, then a bad
 * record with the reason the check gives, else sound. Notes are gathered only for a sound record.
 */
#include "cli/ObjectCheck.h"

#include <utility>

namespace vurn::cli {

Finding checkObject(ObjectId id, const CVURN_CalObject& object) {
    // Comes first because the stored record is dereferenced right after.
    if (!object.calibrated) return {Finding::NotCalibrated, {}, {}};
    const CalRecord& record = *object.stored;
    const RecordKind kind = recordKind(id);
    const OutputRange outputs = outputRange(object);
    std::string reason = storedRecordReason(record, kind, outputs);
    if (!reason.empty()) return {Finding::BadRecord, std::move(reason), {}};
    Finding sound;
    for (const RecordNote note : recordNotes(record, kind, outputs)) sound.notes.push_back(noteText(note, record, outputs));
    return sound;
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
