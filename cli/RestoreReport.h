// What vurn-cal restore says of each object and of the whole run: labelled
// lines for people, one JSON document for scripts.
#pragma once

#include <string>
#include <vector>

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
};

struct Comparison {
    BackupEntry entry;
    Verdict verdict = Verdict::Unchanged;
    const ServerObject* held = nullptr;
    // Why the check before storing objects to the record; empty when it does not.
    std::string problem;
    bool toStore = false;
    Outcome outcome = Outcome::NotSent;
    CalAnswer readBack;
};

struct RestoreCounts {
    bool dryRun = false;
    std::size_t changed = 0, unchanged = 0, skipped = 0, heldBack = 0;
    std::size_t sent = 0, stored = 0, notStored = 0, unknown = 0;
};

// "100..900", "-500..480 center 3": the values with what they are.
std::string valuesText(ObjectId id, const CalRecord& values);

// "0x12384200  changed     Left throttle  1200..1800 -> 1100..1900", with a
// second line when the record is held back or stored despite its problem.
std::string comparisonLine(const Comparison& c, ObjectNames& names, bool force);
// "0x12384200  stored      Left throttle  1100..1900"
std::string outcomeLine(const Comparison& c, ObjectNames& names);
// "undo file: PATH", then a line for each object of `undo` it cannot put back.
std::string undoLines(const std::string& undoPath, const std::vector<BackupEntry>& undo, ObjectNames& names);
// "1 changed (1 stored and read back), 2 unchanged, 0 skipped"
std::string summaryLine(const RestoreCounts& counts);

// What standard error says when the report could not be written: "2 stored
// and read back, 0 not stored, 1 unknown; undo file: PATH".
std::string unreportedText(const RestoreCounts& counts, const std::string& undoPath);

// `undoPath` empty when no undo file was written; `undo` its entries.
std::string restoreJson(const std::string& path, const ServerTable& server, const std::vector<Comparison>& compared,
                        ObjectNames& names, const RestoreCounts& counts, const std::string& undoPath,
                        const std::vector<BackupEntry>& undo);

}  // namespace vurn::cli
