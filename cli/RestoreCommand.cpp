// vurn-cal restore: compare a backup with what the server holds and store
// what differs, the way the wizard stores a finished calibration.
#include <algorithm>
#include <functional>

#include "cli/BackupFile.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Failure.h"
#include "cli/InputFile.h"
#include "cli/ObjectCheck.h"
#include "cli/ObjectText.h"
#include "cli/Output.h"
#include "cli/RestoreReport.h"
#include "cli/ServerBackup.h"
#include "cli/ServerTable.h"
#include "cli/TerminalText.h"
#include "cli/UndoFile.h"
#include "link/CalRecordCheck.h"
#include "link/CalTableModel.h"
#include "link/StoreVerdict.h"
#include "names/NameText.h"

namespace vurn::cli {

namespace {

ParsedBackup readBackup(const std::string& path, std::chrono::milliseconds pipeWait) {
    ParsedBackup parsed = parseBackup(readInputFile(path, pipeWait));
    if (parsed.usable()) return parsed;
    std::string message = path + " is not a usable backup file; nothing was sent:";
    for (const BackupError& error : parsed.errors)
        message += "\n  line " + std::to_string(error.line) + ": " + error.text;
    if (parsed.stoppedAt != 0)
        message += "\n  line " + std::to_string(parsed.stoppedAt) + " is bad too; the rest was not read";
    throw Failure(message);
}

Verdict compare(const ServerTable& server, const BackupEntry& entry, const CVURN_CalObject*& held) {
    held = nullptr;
    if (!isCalibratable(entry.id)) return Verdict::NotCalibratable;
    held = server.find(entry.id);
    if (!held) return Verdict::NotOnServer;
    return held->calibrated && held->stored == entry.values ? Verdict::Unchanged : Verdict::Changed;
}

// The check the wizards make before they store, with the gauge's output
// range as the server reported it.
std::string problemText(RecordProblem problem, const BackupEntry& entry, const CVURN_CalObject& held) {
    return recordReason(problem, entry.values, recordKind(entry.id), outputRange(held));
}

// Stores each calibration the way the wizard stores a finished one, reads it
// back and judges the answer as the window does, one at a time: its line is
// written before the next store goes out. A read-back that shows the server
// does not report minimums ends the stores: nothing after it could be read
// back. Throws Failure when the connection fails; the outcomes say how far
// it got.
void store(Session& session, std::vector<Comparison*>& toStore,
           const std::function<void(const Comparison&)>& report) {
    MinimumReport minimums = MinimumReport::Unknown;
    for (Comparison* c : toStore) {
        const ObjectId id = c->entry.id;
        Bytes messages;
        for (const Bytes& m : {buildCalBegin(id), buildCalStore(id, c->entry.values), buildCalEnd(id),
                               CalTableModel::stateQuery(id)})
            appendMessage(messages, m);
        // From here on nobody can say it was not stored.
        c->outcome = Outcome::Sent;
        session.send(messages);
        c->readBack = awaitCalState(session, id, session.answerDeadline());
        const StoreVerdict verdict = judgeReadBack(
            c->entry.values, c->readBack.calibrated ? c->readBack.stored : std::nullopt, minimums);
        c->outcome = verdict == StoreVerdict::Stored               ? Outcome::Stored
                     : verdict == StoreVerdict::MinimumNotReported ? Outcome::MinimumNotReported
                                                                   : Outcome::NotStored;
        report(*c);
        if (verdict == StoreVerdict::MinimumNotReported) return;
    }
}

// Writes what the server holds now for the objects about to be stored, as
// backup would, into a new undo file, and returns them with its path in
// `undoPath`; nothing is stored unless this succeeds.
std::vector<BackupEntry> writeUndoFile(std::string& undoPath, const std::string& restored,
                                       const std::string& chosen, const ServerTable& server,
                                       const std::vector<Comparison*>& toStore, ObjectNames& names) {
    std::vector<BackupEntry> undo;
    for (const Comparison* c : toStore) undo.push_back(backupEntry(c->entry.id, *c->held, givenName(&names, c->entry.id)));
    const std::string text = formatBackup("vurn-cal undo file of restoring " + restored + " on " +
                                              terminalText(versionText(server.version)) + " at " + localNow(),
                                          undo);
    undoPath = createUndoFile(restored, chosen, undoStamp(), text);
    return undo;
}

}  // namespace

int runRestore(const CommonOptions& options, const std::string& path, bool dryRun, bool force, bool json,
               const std::vector<ObjectId>& only, const std::string& undoFile) {
    ParsedBackup parsed = readBackup(path, options.timeout);
    std::vector<BackupEntry>& entries = parsed.entries;
    std::vector<ObjectId>& noCalibration = parsed.noCalibration;
    std::size_t skipped = 0;
    if (!only.empty()) {
        const auto chosen = [&only](ObjectId id) { return std::find(only.begin(), only.end(), id) != only.end(); };
        for (const ObjectId id : only) {
            if (std::none_of(entries.begin(), entries.end(), [id](const BackupEntry& e) { return e.id == id; }) &&
                std::find(noCalibration.begin(), noCalibration.end(), id) == noCalibration.end()) {
                printError(displayForm(id) + " is not in " + path);
                ++skipped;
            }
        }
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&chosen](const BackupEntry& e) { return !chosen(e.id); }),
                      entries.end());
        noCalibration.erase(std::remove_if(noCalibration.begin(), noCalibration.end(),
                                           [&chosen](ObjectId id) { return !chosen(id); }),
                            noCalibration.end());
    }

    Session session(options.host, options.port, options.timeout, options.trace);
    const ServerTable server = readServerTable(session);
    const auto names = openNames(options.namesFile, server.namesStem);

    // The names line up, in every line of the run.
    std::vector<ObjectId> shown = noCalibration;
    for (const BackupEntry& e : entries) shown.push_back(e.id);
    const NameColumn column = nameColumn(shown, *names, outputIsTerminal());

    std::vector<Comparison> compared;
    compared.reserve(entries.size());
    RestoreCounts counts;
    counts.dryRun = dryRun;
    counts.skipped = skipped;
    std::vector<Comparison*> toStore;
    for (const BackupEntry& entry : entries) {
        Comparison& c = compared.emplace_back();
        c.entry = entry;
        c.verdict = compare(server, entry, c.held);
        if (c.verdict == Verdict::Changed) {
            const RecordProblem problem =
                checkRecord(entry.values, recordKind(entry.id), outputRange(*c.held));
            if (problem != RecordProblem::None) c.problem = problemText(problem, entry, *c.held);
        }
        if (!json) printOut(comparisonLine(c, *names, column, force));
        switch (c.verdict) {
        case Verdict::Unchanged: ++counts.unchanged; break;
        case Verdict::Changed:
            ++counts.changed;
            if (!c.problem.empty() && !force) {
                ++counts.heldBack;
            } else {
                c.toStore = true;
                toStore.push_back(&c);
            }
            break;
        default: ++counts.skipped; break;
        }
    }

    // An undo file's objects that had no calibration keep the one they
    // have: the file cannot undo that, and says so.
    std::vector<ObjectId> staysCalibrated;
    for (const ObjectId id : noCalibration) {
        const CVURN_CalObject* held = server.find(id);
        if (!held || !held->calibrated) continue;
        staysCalibrated.push_back(id);
        if (!json) printOut(staysCalibratedLine(id, *names, column));
    }
    counts.staysCalibrated = staysCalibrated.size();

    std::string undoPath;
    std::vector<BackupEntry> undo;
    if (!dryRun && !toStore.empty()) {
        undo = writeUndoFile(undoPath, path, undoFile, server, toStore, *names);
        // Named before the first store goes out: whatever ends the run
        // after that, its reader knows the way back.
        if (!json) printNow(undoLines(undoPath, undo, *names, column));
    }

    std::string failure;
    bool minimumsUnseen = false;
    if (!dryRun && !toStore.empty()) {
        const auto report = [&](const Comparison& c) {
            if (!json) printNow(outcomeLine(c, *names, column));
        };
        try {
            store(session, toStore, report);
        } catch (const Failure& e) {
            failure = e.what();
        }
        // The one the connection failed on, and those never sent.
        for (const Comparison* c : toStore) {
            minimumsUnseen = minimumsUnseen || c->outcome == Outcome::MinimumNotReported;
            if (c->outcome == Outcome::Sent || c->outcome == Outcome::NotSent) report(*c);
        }
    }
    if (failure.empty()) session.finish();

    for (const Comparison* c : toStore) {
        if (c->outcome != Outcome::NotSent) ++counts.sent;
        if (c->outcome == Outcome::Stored) ++counts.stored;
        if (c->outcome == Outcome::MinimumNotReported) ++counts.minimumUnseen;
        if (c->outcome == Outcome::Sent) ++counts.unknown;
        if (c->outcome == Outcome::NotStored || c->outcome == Outcome::NotSent) ++counts.notStored;
    }
    printOut(json ? restoreJson(path, server, compared, *names, counts, undoPath, undo, staysCalibrated) : summaryLine(counts));

    // The report did not reach its reader: what was done must reach someone.
    const bool unreported = !undoPath.empty() && outputFailed();
    if (unreported) printError(unreportedText(counts, undoPath));
    if (!failure.empty()) {
        printError(failure);
        return counts.stored + counts.unknown > 0 ? kExitStopped : kExitFailed;
    }
    if (minimumsUnseen) {
        printError(kMinimumsUnseenText);
        return kExitStopped;
    }
    if (counts.sent > 0 && unreported) return kExitStopped;
    const bool asAsked = counts.skipped == 0 && counts.heldBack == 0 && counts.notStored == 0 &&
                         (!dryRun || counts.changed == 0);
    return asAsked ? kExitDone : kExitPartly;
}

}  // namespace vurn::cli
