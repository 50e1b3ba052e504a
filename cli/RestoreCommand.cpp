// vurn-cal restore: compare a backup with what the server holds and store
// what differs, the way the wizard stores a finished calibration.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/BackupFile.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/ObjectText.h"
#include "cli/ServerTable.h"
#include "names/NameText.h"

namespace vurn::cli {

namespace {

// Lines of a refused file shown; the rest are counted.
constexpr std::size_t kMaxErrorsShown = 20;

std::string readWholeFile(const std::string& path) {
    if (path == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return text.str();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Failure("cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw Failure("cannot read " + path);
    return text.str();
}

std::vector<BackupEntry> readBackup(const std::string& path) {
    ParsedBackup parsed = parseBackup(readWholeFile(path));
    if (parsed.errors.empty()) return std::move(parsed.entries);
    std::string message = path + " is not a usable backup file; nothing was sent:";
    for (std::size_t i = 0; i < parsed.errors.size() && i < kMaxErrorsShown; ++i)
        message += "\n  line " + std::to_string(parsed.errors[i].line) + ": " + parsed.errors[i].text;
    if (parsed.errors.size() > kMaxErrorsShown)
        message += "\n  and " + std::to_string(parsed.errors.size() - kMaxErrorsShown) + " more";
    throw Failure(message);
}

enum class Verdict { Unchanged, Changed, NotOnServer, NotCalibratable };

struct Comparison {
    BackupEntry entry;
    Verdict verdict = Verdict::Unchanged;
    const ServerObject* held = nullptr;
};

Verdict compare(const ServerTable& server, const BackupEntry& entry, const ServerObject*& held) {
    held = nullptr;
    if (!isCalibratable(entry.id)) return Verdict::NotCalibratable;
    held = server.find(entry.id);
    if (!held) return Verdict::NotOnServer;
    return held->calibrated && held->values == entry.values ? Verdict::Unchanged : Verdict::Changed;
}

void report(const Comparison& c, ObjectNames& names) {
    const ObjectId id = c.entry.id;
    std::string text = displayForm(id) + "  ";
    switch (c.verdict) {
    case Verdict::Unchanged: text += "unchanged           " + formatValues(id, c.entry.values); break;
    case Verdict::Changed:
        text += "changed             ";
        text += c.held->calibrated ? formatValues(id, c.held->values) : "not calibrated";
        text += " -> " + formatValues(id, c.entry.values);
        break;
    case Verdict::NotOnServer: text += "not on this server"; break;
    case Verdict::NotCalibratable: text += "not calibratable"; break;
    }
    const std::string name = givenName(&names, id);
    if (!name.empty()) text += "  (" + name + ")";
    std::printf("%s\n", text.c_str());
}

}  // namespace

int runRestore(const CommonOptions& options, const std::string& path, bool dryRun,
               const std::vector<ObjectId>& only) {
    std::vector<BackupEntry> entries = readBackup(path);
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

    std::vector<Comparison> changed;
    std::size_t unchanged = 0;
    for (const BackupEntry& entry : entries) {
        Comparison c{entry};
        c.verdict = compare(server, entry, c.held);
        report(c, *names);
        switch (c.verdict) {
        case Verdict::Unchanged: ++unchanged; break;
        case Verdict::Changed: changed.push_back(c); break;
        default: ++skipped; break;
        }
    }

    std::size_t differ = 0;
    if (!dryRun && !changed.empty()) {
        for (const Comparison& c : changed) {
            const ObjectId id = c.entry.id;
            const CalValues& v = c.entry.values;
            session.send(joinMessages({buildCalBegin(id), buildCalStore(id, v.minimum, v.maximum, v.center),
                                       buildCalEnd(id)}));
        }
        // Read back: the server answers in order, so each answer follows its store.
        for (const Comparison& c : changed) {
            bool calibrated = false;
            const CalValues now = readCalibration(session, c.entry.id, &calibrated);
            if (!calibrated || now != c.entry.values) {
                std::fprintf(stderr, "vurn-cal: %s holds %s after storing %s\n",
                             displayForm(c.entry.id).c_str(),
                             calibrated ? formatValues(c.entry.id, now).c_str() : "no calibration",
                             formatValues(c.entry.id, c.entry.values).c_str());
                ++differ;
            }
        }
    }
    session.finish();

    std::string summary = std::to_string(changed.size()) + " changed";
    if (!changed.empty())
        summary += dryRun ? " (dry run, nothing stored)"
                          : " (" + std::to_string(changed.size() - differ) + " stored and read back)";
    summary += ", " + std::to_string(unchanged) + " unchanged, " + std::to_string(skipped) + " skipped";
    std::printf("%s\n", summary.c_str());

    const bool asAsked = skipped == 0 && differ == 0 && (!dryRun || changed.empty());
    return asAsked ? kExitDone : kExitPartly;
}

}  // namespace vurn::cli
