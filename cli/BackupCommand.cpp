// vurn-cal backup: the stored values of every calibrated object into a file.
#include <cstdio>
#include <ctime>

#include "cli/BackupFile.h"
#include "cli/Commands.h"
#include "cli/Failure.h"
#include "cli/ObjectText.h"
#include "cli/ServerTable.h"
#include "link/TextFile.h"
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

int runBackup(const CommonOptions& options, const std::string& path) {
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
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
            throw Failure("cannot write to standard output");
        return kExitDone;
    }
    if (const auto problem = replaceFile(path, text)) throw Failure(*problem);
    std::printf("%zu calibrations of %zu objects written to %s\n", entries.size(),
                server.calibratable.size(), path.c_str());
    return kExitDone;
}

}  // namespace vurn::cli
