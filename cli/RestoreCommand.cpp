// vurn-cal restore: compare a backup with what the server holds and store
// what differs, the way the wizard stores a finished calibration.
#include <algorithm>
#include <cstdio>

#include "cli/BackupFile.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/InputFile.h"
#include "cli/ObjectText.h"
#include "cli/Output.h"
#include "cli/ServerTable.h"
#include "link/CalRecordCheck.h"
#include "link/CalTableModel.h"
#include "names/NameText.h"

namespace vurn::cli {

namespace {

// Lines of a refused file shown; the rest are counted.
constexpr std::size_t kMaxErrorsShown = 20;
// Objects stored in one write before their read-backs are awaited: few
// enough that neither side's buffers fill, many enough for one rewrite of
// the server's store to take several.
constexpr std::size_t kStoreBatch = 64;

std::vector<BackupEntry> readBackup(const std::string& path, std::chrono::milliseconds pipeWait) {
    ParsedBackup parsed = parseBackup(readInputFile(path, pipeWait));
    if (parsed.errors.empty()) return std::move(parsed.entries);
    std::string message = path + " is not a usable backup file; nothing was sent:";
    for (std::size_t i = 0; i < parsed.errors.size() && i < kMaxErrorsShown; ++i)
        message += "\n  line " + std::to_string(parsed.errors[i].line) + ": " + parsed.errors[i].text;
    if (parsed.errors.size() > kMaxErrorsShown)
        message += "\n  and " + std::to_string(parsed.errors.size() - kMaxErrorsShown) + " more";
    throw Failure(message);
}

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
    RecordProblem problem = RecordProblem::None;
    Outcome outcome = Outcome::NotSent;
    CalAnswer readBack;
};

Verdict compare(const ServerTable& server, const BackupEntry& entry, const ServerObject*& held) {
    held = nullptr;
    if (!isCalibratable(entry.id)) return Verdict::NotCalibratable;
    held = server.find(entry.id);
    if (!held) return Verdict::NotOnServer;
    return held->calibrated && held->values == entry.values ? Verdict::Unchanged : Verdict::Changed;
}

// The check the wizards make before they store, with the gauge's output
// range as the server reported it.
RecordKind recordKind(ObjectId id) {
    if (objectKind(id) == ObjectKind::ServoGauge) return RecordKind::ServoGauge;
    return isThreePointInput(id) ? RecordKind::ThreePointInput : RecordKind::TwoPointInput;
}

std::string problemText(const Comparison& c) {
    return recordReason(c.problem, c.entry.values, recordKind(c.entry.id), {c.held->outputMin, c.held->outputMax});
}

std::string column(const std::string& word) { return word + std::string(word.size() < 20 ? 20 - word.size() : 0, ' '); }

void report(const Comparison& c, ObjectNames& names, bool force) {
    const ObjectId id = c.entry.id;
    std::string text = displayForm(id) + "  ";
    switch (c.verdict) {
    case Verdict::Unchanged: text += column("unchanged") + formatValues(id, c.entry.values); break;
    case Verdict::Changed:
        text += column("changed");
        text += c.held->calibrated ? formatValues(id, c.held->values) : "not calibrated";
        text += " -> " + formatValues(id, c.entry.values);
        break;
    case Verdict::NotOnServer: text += "not on this server"; break;
    case Verdict::NotCalibratable: text += "not calibratable"; break;
    }
    const std::string name = givenName(&names, id);
    if (!name.empty()) text += "  (" + name + ")";
    text += "\n";
    if (c.problem != RecordProblem::None)
        text += std::string(12, ' ') + (force ? "warning: " : "held back: ") + problemText(c) +
                (force ? " Stored because of --force.\n" : " (--force stores it)\n");
    printOut(text);
}

void reportOutcome(const Comparison& c) {
    const ObjectId id = c.entry.id;
    std::string text = displayForm(id) + "  ";
    switch (c.outcome) {
    case Outcome::Stored: text += column("stored") + formatValues(id, c.entry.values); break;
    case Outcome::NotStored:
        text += column("not stored") + "the server holds " +
                (c.readBack.calibrated ? formatValues(id, c.readBack.values) : "no calibration");
        break;
    case Outcome::Sent: text += column("unknown") + "sent, but not confirmed"; break;
    case Outcome::NotSent: text += column("not stored") + "not sent"; break;
    }
    printOut(text + "\n");
}

// Stores each calibration the way the wizard stores a finished one and reads
// it back; the server answers in order, so each answer follows its store.
// Throws Failure when the connection fails; the outcomes say how far it got.
void store(Session& session, std::vector<Comparison*>& toStore) {
    for (std::size_t first = 0; first < toStore.size(); first += kStoreBatch) {
        const std::size_t end = std::min(first + kStoreBatch, toStore.size());
        Bytes batch;
        for (std::size_t i = first; i < end; ++i) {
            const ObjectId id = toStore[i]->entry.id;
            for (const Bytes& m : {buildCalBegin(id), buildCalStore(id, toStore[i]->entry.values),
                                   buildCalEnd(id), CalTableModel::stateQuery(id)})
                appendMessage(batch, m);
            // From here on nobody can say it was not stored.
            toStore[i]->outcome = Outcome::Sent;
        }
        session.send(batch);
        for (std::size_t i = first; i < end; ++i) {
            Comparison& c = *toStore[i];
            c.readBack = awaitCalState(session, c.entry.id, session.answerDeadline());
            c.outcome = c.readBack.calibrated && c.readBack.values == c.entry.values ? Outcome::Stored
                                                                                     : Outcome::NotStored;
        }
    }
}

}  // namespace

int runRestore(const CommonOptions& options, const std::string& path, bool dryRun, bool force,
               const std::vector<ObjectId>& only) {
    std::vector<BackupEntry> entries = readBackup(path, options.timeout);
    std::size_t skipped = 0;
    if (!only.empty()) {
        for (const ObjectId id : only) {
            if (std::none_of(entries.begin(), entries.end(), [id](const BackupEntry& e) { return e.id == id; })) {
                std::fprintf(stderr, "vurn-cal: %s is not in %s\n", displayForm(id).c_str(), path.c_str());
                ++skipped;
            }
        }
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&only](const BackupEntry& e) {
                                         return std::find(only.begin(), only.end(), e.id) == only.end();
                                     }),
                      entries.end());
    }

    Session session(options.host, options.port, options.timeout, options.trace);
    const ServerTable server = readServerTable(session);
    const auto names = openNames(options.namesFile, server.namesStem);

    std::vector<Comparison> compared;
    compared.reserve(entries.size());
    std::size_t changed = 0, unchanged = 0, heldBack = 0;
    std::vector<Comparison*> toStore;
    for (const BackupEntry& entry : entries) {
        Comparison& c = compared.emplace_back();
        c.entry = entry;
        c.verdict = compare(server, entry, c.held);
        if (c.verdict == Verdict::Changed) {
            c.problem = checkRecord(entry.values, recordKind(entry.id), {c.held->outputMin, c.held->outputMax});
        }
        report(c, *names, force);
        switch (c.verdict) {
        case Verdict::Unchanged: ++unchanged; break;
        case Verdict::Changed:
            ++changed;
            if (c.problem != RecordProblem::None && !force)
                ++heldBack;
            else
                toStore.push_back(&c);
            break;
        default: ++skipped; break;
        }
    }

    std::string failure;
    if (!dryRun && !toStore.empty()) {
        try {
            store(session, toStore);
        } catch (const Failure& e) {
            failure = e.what();
        }
        for (const Comparison* c : toStore) reportOutcome(*c);
    }
    if (failure.empty()) session.finish();

    std::size_t stored = 0, notStored = 0, unknown = 0;
    for (const Comparison* c : toStore) {
        if (c->outcome == Outcome::Stored) ++stored;
        if (c->outcome == Outcome::Sent) ++unknown;
        if (c->outcome == Outcome::NotStored || c->outcome == Outcome::NotSent) ++notStored;
    }
    std::vector<std::string> parts;
    if (dryRun && changed > 0) parts.push_back("dry run, nothing stored");
    if (!dryRun && !toStore.empty()) parts.push_back(std::to_string(stored) + " stored and read back");
    if (!dryRun && notStored > 0) parts.push_back(std::to_string(notStored) + " not stored");
    if (unknown > 0) parts.push_back(std::to_string(unknown) + " unknown");
    if (heldBack > 0) parts.push_back(std::to_string(heldBack) + " held back");
    std::string summary = std::to_string(changed) + " changed";
    for (std::size_t i = 0; i < parts.size(); ++i) summary += (i == 0 ? " (" : ", ") + parts[i];
    if (!parts.empty()) summary += ")";
    summary += ", " + std::to_string(unchanged) + " unchanged, " + std::to_string(skipped) + " skipped\n";
    printOut(summary);

    const bool sentAny = std::any_of(toStore.begin(), toStore.end(),
                                     [](const Comparison* c) { return c->outcome != Outcome::NotSent; });
    if (!failure.empty()) {
        std::fprintf(stderr, "vurn-cal: %s\n", failure.c_str());
        return stored + unknown > 0 ? kExitStopped : kExitFailed;
    }
    if (sentAny && outputFailed()) return kExitStopped;
    const bool asAsked = skipped == 0 && heldBack == 0 && notStored == 0 && (!dryRun || changed == 0);
    return asAsked ? kExitDone : kExitPartly;
}

}  // namespace vurn::cli
