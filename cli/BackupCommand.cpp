// vurn-cal backup: the stored values of every calibrated object into a file.
#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <ctime>

#include "cli/BackupFile.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/ObjectText.h"
#include "cli/Output.h"
#include "cli/ServerTable.h"
#include "files/FileStamp.h"
#include "files/TextFile.h"
#include "names/NameText.h"

namespace vurn::cli {

namespace {

// An earlier backup larger than this is not searched for names.
constexpr std::size_t kMaxEarlierBytes = 16u << 20;

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

// The names an earlier backup gave its objects in its comments; none when it
// is not a usable backup.
std::map<ObjectId, std::string> namesInBackup(const std::string& text) {
    std::map<ObjectId, std::string> names;
    if (!parseBackup(text).errors.empty()) return names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto hash = line.find('#');
        const auto start = line.find_first_not_of(" \t");
        if (hash == std::string::npos || start == std::string::npos || start == hash) continue;
        const auto id = parseIdentifier(line.substr(start, line.find_first_of(" \t", start) - start));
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
    for (const ServerObject& o : server.calibratable)
        if (o.calibrated) entries.push_back({o.id, o.values, givenName(names.get(), o.id), 0});
    const std::size_t keptNames = path == "-" ? 0 : keepEarlierNames(path, entries);
    const std::string text = formatBackup(
        "vurn-cal backup of " + versionText(server.version) + " at " + utcNow(), entries);

    if (path == "-") {
        printOut(text);
        return kExitDone;
    }
    // A server that holds nothing (freshly installed, say) must not wipe out
    // the backup that would bring its calibrations back.
    if (entries.empty() && !force && fileStamp(path).exists)
        throw Failure("the server holds no calibration (" + std::to_string(server.calibratable.size()) +
                      " calibratable objects); " + path + " was left as it is (--force replaces it)");
    if (const auto problem = replaceUserFile(path, text)) throw Failure(*problem);
    if (keptNames > 0)
        std::fprintf(stderr, "vurn-cal: %zu names kept from the earlier %s, for objects the names file does not name\n",
                     keptNames, path.c_str());
    printOut(std::to_string(entries.size()) + " calibrations of " + std::to_string(server.calibratable.size()) +
             " objects written to " + path + "\n");
    return kExitDone;
}

}  // namespace vurn::cli
