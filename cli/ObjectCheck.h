// Whether an object of the server's table is ready for a session: calibrated,
// with a stored record the wizards' check would let through. The state
// answer's values are taken as that record, as vurn-sim reports it.
#pragma once

#include <string>
#include <vector>

#include "cli/ServerTable.h"
#include "link/CalRecordCheck.h"

namespace vurn::cli {

struct Finding {
    enum State { Sound, NotCalibrated, BadRecord } state = Sound;
    std::string reason;  // what the check says of a bad record; empty otherwise
    std::vector<std::string> notes;  // what is worth a look in a sound record
};

// The record check on the values as the server reported them, with the
// gauge's output range; a sound record's notes with it.
Finding checkObject(ObjectId id, const CVURN_CalObject& object);

// "not calibrated", "bad record"; empty for a sound one.
std::string findingWord(const Finding& finding);

}  // namespace vurn::cli
