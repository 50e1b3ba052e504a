// vurn-cal backup: the stored values of every calibrated object into a file.
#include <algorithm>
#include <map>
#include <sstream>

#include "cli/BackupFile.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/ObjectText.h"
#include "cli/Output.h"
#include "cli/ServerBackup.h"
#include "cli/ServerTable.h"
#include "cli/TerminalText.h"
#include "files/FileStamp.h"
#include "files/TextFile.h"
#include "names/NameText.h"

namespace vurn::cli {

namespace {

// An earlier backup larger than this is not searched for names.
constexpr std::size_t kMaxEarlierBytes = 16u << 20;

// The names an earlier backup gave its objects in its comments; none when it
// is not a usable backup.
std::map<ObjectId, std::string> namesInBackup(const std::string& text) {
    std::map<ObjectId, std::string> names;
    if (!parseBackup(text, 0).usable()) return names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto hash = line.find('#');
        const auto start = line.find_first_not_of(" \t");
        if (hash == std::string::npos || start == std::string::npos || start == hash) continue;
        const auto id = readObjectId(line.substr(start, line.find_first_of(" \t", start) - start));
        const auto first = line.find_first_not_of(" \t", hash + 1);
        const auto last = line.find_last_not_of(" \t\r");
        if (id && first != std::string::npos && last >= first) names[*id] = line.substr(first, last - first + 1);
    }
    return names;
}

// Objects without a name now keep the one the earlier backup at `path` gave
// them, rather than losing it without a word; returns how many did.
std::size_t keepEarlierNames(const std::string& path, std::vector<BackupEntry>& entries) {
    if (std::all_of(entries.begin(), entries.end(), [](const BackupEntry& e) { return !e.name.empty(); })) return 0;
    const FileText earlier = readTextFile(path, kMaxEarlierBytes);
    if (!earlier.error.empty()) return 0;
    const auto names = namesInBackup(earlier.text);
    std::size_t kept = 0;
    for (BackupEntry& entry : entries) {
        const auto it = names.find(entry.id);
        if (!entry.name.empty() || it == names.end()) continue;
        entry.name = it->second;
        ++kept;
    }
    return kept;
}

}  // namespace

int runBackup(const CommonOptions& options, const std::string& path, bool force) {
    Session session(options.host, options.port, options.timeout, options.trace);
    const ServerTable server = readServerTable(session);
    session.finish();
    const auto names = openNames(options.namesFile, server.namesStem);

    std::vector<BackupEntry> entries;
    std::size_t records = 0;
    for (const auto& [key, o] : server.calibratable) {
        const auto id = static_cast<ObjectId>(key);
        if (!o.calibrated) continue;
        entries.push_back(backupEntry(id, o, givenName(names.get(), id)));
        if (entries.back().form == BackupEntry::Record) ++records;
    }
    const std::size_t raw = entries.size() - records;
    const std::size_t keptNames = path == "-" ? 0 : keepEarlierNames(path, entries);
    const std::string text = formatBackup(
        "vurn-cal backup of " + terminalText(versionText(server.version)) + " at " + localNow(), entries);

    // Said apart from the count: such a backup cannot bring these back.
    const std::string rawText = std::to_string(raw) + (raw == 1 ? " calibrated object" : " calibrated objects") +
                                " written as a comment: the server's values cannot be a record";
    const int status = raw > 0 ? kExitPartly : kExitDone;
    if (path == "-") {
        printOut(text);
        if (raw > 0) printError(rawText);
        return status;
    }
    // A server that holds nothing (freshly installed, say) must not wipe out
    // the backup that would bring its calibrations back.
    if (records == 0 && !force && fileStamp(path).exists)
        throw Failure((raw == 0 ? "the server holds no calibration (" + std::to_string(server.calibratable.size()) +
                                      " calibratable objects)"
                                : "the server's values cannot be a record for any of its " + std::to_string(raw) +
                                      " calibrated objects") +
                      "; " + path + " was left as it is (--force replaces it)");
    if (const auto problem = replaceUserFile(path, text)) throw Failure(*problem);
    if (keptNames > 0)
        printError(std::to_string(keptNames) + " names kept from the earlier " + path +
                   ", for objects the names file does not name");
    printOut(std::to_string(records) + " calibrations of " + std::to_string(server.calibratable.size()) +
             " objects written to " + path + (raw > 0 ? "; " + rawText : "") + "\n");
    return status;
}

}  // namespace vurn::cli
