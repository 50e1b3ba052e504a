// vurn-cal backup: the stored values of every calibrated object into a file.
#include <cstdio>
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

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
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
    printOut(std::to_string(entries.size()) + " calibrations of " + std::to_string(server.calibratable.size()) +
             " objects written to " + path + "\n");
    return kExitDone;
}

}  // namespace vurn::cli
