// A backup of what the server holds, as backup writes it of every calibrated
// object and restore of the objects it is about to change.
#pragma once

#include <ctime>
#include <string>

#include "cli/BackupFile.h"
#include "cli/ServerTable.h"

namespace vurn::cli {

// The object as a backup holds it: its stored record; its raw values as a
// comment when the record check questions them (a server that does not
// report the stored record in its state answer, say); a comment when it
// has no calibration.
BackupEntry backupEntry(ObjectId id, const CVURN_CalObject& object, const std::string& name);

// The current time in UTC, written with strftime's `format`.
std::string utcNow(const char* format);

// The current local time with its offset from UTC, as the header of a backup
// or undo file has it: "2026-12-17 05:30:00 +0100".
std::string localNow();

// `local` and its offset from UTC, east positive, in whole minutes:
// "2026-12-17 05:30:00 +0100", "... -0330".
std::string timeWithOffset(const std::tm& local, long offsetSeconds);

}  // namespace vurn::cli
