/*
 * Turns the results of a restore run into text: a line for each object as the run goes on, then
 * either a one-line summary or one JSON document. It returns strings and leaves the writing to
 * runRestore, which asks for comparison lines first, names the undo file before the first store,
 * and asks for outcome lines as answers arrive. The Comparison is the shared state: its verdict,
 * problem and held object serve the first line, its outcome and read-back the later one. The
 * summary and the JSON need the final counts, so they come last.
 */
#include "cli/RestoreReport.h"

#include <nlohmann/json.hpp>

#include "cli/ObjectText.h"
#include "cli/TerminalText.h"
#include "names/NameText.h"

namespace vurn::cli {

namespace {

// The words of the JSON field "state", so scripts may depend on them. The lines for people say
// "skipped" for the last two verdicts and give the reason after it. With no default case, a
// compiler that checks switches can point out an enumerator added without a word.
const char* verdictWord(Verdict verdict) {
    switch (verdict) {
    case Verdict::Unchanged: return "unchanged";
    case Verdict::Changed: return "changed";
    case Verdict::NotOnServer: return "not on this server";
    case Verdict::NotCalibratable: return "not calibratable";
    }
    return "";
}

// Sent reads "unknown" because the record went out but no read-back was judged: it may or may not
// have been stored.
const char* outcomeWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::Stored: return "stored";
    case Outcome::NotStored: return "not stored";
    case Outcome::MinimumNotReported: return "minimum not reported";
    case Outcome::Sent: return "unknown";
    case Outcome::NotSent: return "not sent";
    }
    return "";
}

nlohmann::json valuesJson(ObjectId id, const CalRecord& v) {
    // kNoCenter is a marker, not a position, so it becomes null rather than a number a script
    // could take for one.
    return {{"minimum", jsonValue(id, v.minimum)},
            {"maximum", jsonValue(id, v.maximum)},
            {"center", v.center == kNoCenter ? nlohmann::json() : jsonValue(id, v.center)}};
}

}  // namespace

// Runs before toStore is decided, so it tells a held-back record from a forced one by `problem`
// and `force` alone.
std::string comparisonLine(const Comparison& c, ObjectNames& names, const NameColumn& column, bool force) {
    const ObjectId id = c.entry.id;
    std::string text;
    switch (c.verdict) {
    case Verdict::Unchanged: text = lineStart(id, "unchanged", names, 10, column) + valuesText(id, c.entry.values); break;
    case Verdict::Changed:
        // Changed is given only after the object was found on the server, so `held` is not null
        // here; the other verdicts must not rely on that.
        text = lineStart(id, "changed", names, 10, column) +
               (c.held->calibrated ? valuesText(id, *c.held->stored) : "not calibrated") + " -> " +
               valuesText(id, c.entry.values);
        break;
    case Verdict::NotOnServer: text = lineStart(id, "skipped", names, 10, column) + "not on this server"; break;
    case Verdict::NotCalibratable: text = lineStart(id, "skipped", names, 10, column) + "not calibratable"; break;
    }
    text += "\n";
    // Twelve spaces put the second line under the label: ten characters of id, such as 0x12384200,
    // and two spaces.
    if (!c.problem.empty())
        text += std::string(12, ' ') + (force ? "warning: " : "held back: ") + c.problem +
                (force ? " Stored because of --force.\n" : " (--force stores it)\n");
    return text;
}

std::string outcomeLine(const Comparison& c, ObjectNames& names, const NameColumn& column) {
    const ObjectId id = c.entry.id;
    // The label has to fit a column of 10, which "not stored" just fills and "minimum not
    // reported" would overrun. Those outcomes borrow a shorter label, and the text after it tells
    // them apart.
    const char* label = c.outcome == Outcome::NotSent              ? "not stored"
                        : c.outcome == Outcome::MinimumNotReported ? "stored"
                                                                   : outcomeWord(c.outcome);
    std::string text = lineStart(id, label, names, 10, column);
    switch (c.outcome) {
    case Outcome::Stored: text += valuesText(id, c.entry.values); break;
    case Outcome::NotStored:
        // awaitCalState fills `stored` exactly when it sets `calibrated`, so the test guards the
        // dereference.
        text += "the server reports " + (c.readBack.calibrated ? valuesText(id, *c.readBack.stored) : "no calibration");
        break;
    case Outcome::MinimumNotReported:
        // This outcome means a record came back with the maximum and center as sent, so `stored`
        // is read without asking for `calibrated`.
        text += valuesText(id, c.entry.values) + "; the server reports " + valuesText(id, *c.readBack.stored) +
                ": it does not report stored minimums";
        break;
    case Outcome::Sent: text += "sent, but not confirmed"; break;
    case Outcome::NotSent: text += "not sent"; break;
    }
    return text + "\n";
}

std::string undoLines(const std::string& undoPath, const std::vector<BackupEntry>& undo, ObjectNames& names,
                      const NameColumn& column) {
    std::string text = "undo file: " + undoPath + "\n";
    for (const BackupEntry& e : undo) {
        // A plain record can be restored from the undo file, so it gets no line; if all are such,
        // only the path is printed.
        if (e.form == BackupEntry::Record) continue;
        text += lineStart(e.id, "no undo", names, 10, column) +
                (e.form == BackupEntry::NoCalibration
                     ? "not calibrated now; no message can return it to none"
                     : "the server's values cannot be a record; the undo file holds them as a comment") +
                "\n";
    }
    return text;
}

std::string staysCalibratedLine(ObjectId id, ObjectNames& names, const NameColumn& column) {
    return lineStart(id, "not undone", names, 10, column) + "stays calibrated: no message takes a calibration away\n";
}

std::string summaryLine(const RestoreCounts& n) {
    // The parts explain the changed count in parentheses. With 3 changed, 2 sent, 1 stored, 1
    // unknown and 1 held back: "3 changed (1 stored and read back, 1 unknown, 1 held back), 0
    // unchanged, 0 skipped".
    std::vector<std::string> parts;
    if (n.dryRun && n.changed > 0) parts.push_back("dry run, nothing stored");
    // Tests `sent`, not `stored`, so a run whose stores all failed still says "0 stored and read
    // back".
    if (!n.dryRun && n.sent > 0) parts.push_back(std::to_string(n.stored) + " stored and read back");
    if (n.minimumUnseen > 0) parts.push_back(std::to_string(n.minimumUnseen) + " stored, minimum not read back");
    // In a dry run the outcomes stay NotSent, which runRestore counts as not stored; without the
    // test they would show up as failures.
    if (!n.dryRun && n.notStored > 0) parts.push_back(std::to_string(n.notStored) + " not stored");
    if (n.unknown > 0) parts.push_back(std::to_string(n.unknown) + " unknown");
    if (n.heldBack > 0) parts.push_back(std::to_string(n.heldBack) + " held back");
    std::string summary = std::to_string(n.changed) + " changed";
    for (std::size_t i = 0; i < parts.size(); ++i) summary += (i == 0 ? " (" : ", ") + parts[i];
    if (!parts.empty()) summary += ")";
    summary += ", " + std::to_string(n.unchanged) + " unchanged, " + std::to_string(n.skipped) + " skipped";
    if (n.staysCalibrated > 0)
        summary += ", " + std::to_string(n.staysCalibrated) + (n.staysCalibrated == 1 ? " stays" : " stay") +
                   " calibrated";
    return summary + "\n";
}

std::string unreportedText(const RestoreCounts& n, const std::string& undoPath) {
    return std::to_string(n.stored) + " stored and read back, " + std::to_string(n.notStored) + " not stored, " +
           std::to_string(n.unknown) + " unknown; undo file: " + undoPath;
}

std::string restoreJson(const std::string& path, const ServerTable& server, const std::vector<Comparison>& compared,
                        ObjectNames& names, const RestoreCounts& n, const std::string& undoPath,
                        const std::vector<BackupEntry>& undo, const std::vector<ObjectId>& staysCalibrated) {
    // Made an array explicitly: a default json value is null, and an empty list would then be
    // written as null instead of [].
    nlohmann::json notUndoable = nlohmann::json::array();
    for (const BackupEntry& e : undo)
        if (e.form != BackupEntry::Record) notUndoable.push_back(displayForm(e.id));
    nlohmann::json stays = nlohmann::json::array();
    for (const ObjectId id : staysCalibrated) stays.push_back(displayForm(id));
    nlohmann::json objects = nlohmann::json::array();
    for (const Comparison& c : compared) {
        const ObjectId id = c.entry.id;
        const std::string name = givenName(&names, id);
        nlohmann::json entry = {{"id", displayForm(id)},
                                {"name", name.empty() ? nlohmann::json() : nlohmann::json(name)},
                                {"state", verdictWord(c.verdict)},
                                {"backup", valuesJson(id, c.entry.values)}};
        // Null both when the server has no such object and when it holds it uncalibrated; "state"
        // tells the two apart.
        entry["server"] = c.held && c.held->calibrated ? valuesJson(id, *c.held->stored) : nlohmann::json();
        entry["problem"] = c.problem.empty() ? nlohmann::json() : nlohmann::json(c.problem);
        // A changed record is left out of the stores only when the check objects and --force is
        // absent, so this holds in a dry run too.
        entry["held_back"] = c.verdict == Verdict::Changed && !c.toStore;
        // Null where no store was due; otherwise a dry run would report "not sent" for each record
        // it would store.
        entry["outcome"] = c.toStore && !n.dryRun ? nlohmann::json(outcomeWord(c.outcome)) : nlohmann::json();
        objects.push_back(std::move(entry));
    }
    // In a dry run "not_stored" counts the records that would have been stored, so read it
    // together with "dry_run".
    const nlohmann::json document = {{"file", path},
                                     {"server", versionText(server.version)},
                                     {"dry_run", n.dryRun},
                                     {"objects", std::move(objects)},
                                     {"changed", n.changed},
                                     {"unchanged", n.unchanged},
                                     {"skipped", n.skipped},
                                     {"held_back", n.heldBack},
                                     {"stored", n.stored},
                                     {"not_stored", n.notStored},
                                     {"unknown", n.unknown},
                                     {"minimum_not_reported", n.minimumUnseen},
                                     {"undo_file", undoPath.empty() ? nlohmann::json() : nlohmann::json(undoPath)},
                                     {"not_undoable", std::move(notUndoable)},
                                     {"stays_calibrated", std::move(stays)}};
    return jsonText(document);
}

}  // namespace vurn::cli
