// What vurn-cal restore says of each object and of the whole run: labelled
// lines for people, one JSON document for scripts.
#pragma once

#include <string>
#include <vector>

#include "cli/BackupFile.h"
#include "cli/ObjectText.h"
#include "cli/ServerTable.h"
#include "names/ObjectNames.h"

namespace vurn::cli {

enum class Verdict { Unchanged, Changed, NotOnServer, NotCalibratable };

// What became of a calibration restore meant to store.
enum class Outcome {
    NotSent,
    Sent,       // unknown until read back
    Stored,     // read back as sent
    NotStored,  // read back otherwise
    // Read back with the maximum and center as sent and another first
    // value: the server does not report minimums, and restore stops.
    MinimumNotReported,
};

// Why restore stopped after a MinimumNotReported record, for standard error.
inline const char kMinimumsUnseenText[] =
    "this server does not report stored minimums in its state answers, so a restore cannot read back what it "
    "stores; it stopped after the first record";

struct Comparison {
    BackupEntry entry;
    Verdict verdict = Verdict::Unchanged;
    const CVURN_CalObject* held = nullptr;
    // Why the check before storing objects to the record; empty when it does not.
    std::string problem;
    bool toStore = false;
    Outcome outcome = Outcome::NotSent;
    CVURN_CalObject readBack;
};

struct RestoreCounts {
    bool dryRun = false;
    std::size_t changed = 0, unchanged = 0, skipped = 0, heldBack = 0;
    std::size_t sent = 0, stored = 0, notStored = 0, unknown = 0, minimumUnseen = 0;
    // Objects an undo file names as having had no calibration, calibrated now.
    std::size_t staysCalibrated = 0;
};

// "0x12384200  changed     Left throttle  1200..1800 -> 1100..1900", with a
// second line when the record is held back or stored despite its problem;
// the names in `column`, as in the lines that follow.
std::string comparisonLine(const Comparison& c, ObjectNames& names, const NameColumn& column, bool force);
// "0x12384200  stored      Left throttle  1100..1900"
std::string outcomeLine(const Comparison& c, ObjectNames& names, const NameColumn& column);
// "undo file: PATH", then a line for each object of `undo` it cannot put back.
std::string undoLines(const std::string& undoPath, const std::vector<BackupEntry>& undo, ObjectNames& names,
                      const NameColumn& column);
// "0x12481000  not undone  Center airspeed gauge  stays calibrated: ...": an
// object the restored undo file names as having had no calibration.
std::string staysCalibratedLine(ObjectId id, ObjectNames& names, const NameColumn& column);
// "1 changed (1 stored and read back), 2 unchanged, 0 skipped", and "1 stays
// calibrated" when any does.
std::string summaryLine(const RestoreCounts& counts);

// What standard error says when the report could not be written: "2 stored
// and read back, 0 not stored, 1 unknown; undo file: PATH".
std::string unreportedText(const RestoreCounts& counts, const std::string& undoPath);

// `undoPath` empty when no undo file was written; `undo` its entries;
// `staysCalibrated` the objects of staysCalibratedLine.
std::string restoreJson(const std::string& path, const ServerTable& server, const std::vector<Comparison>& compared,
                        ObjectNames& names, const RestoreCounts& counts, const std::string& undoPath,
                        const std::vector<BackupEntry>& undo, const std::vector<ObjectId>& staysCalibrated);

}  // namespace vurn::cli
