// The commands of vurn-cal. Each returns its exit status or throws Failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/Messages.h"
#include "names/ObjectId.h"

namespace vurn::cli {

struct CommonOptions {
    std::string host = kDefaultHost;
    std::uint16_t port = kServerPort;
    std::chrono::milliseconds timeout{5000};
    bool trace = false;
    // Names file; empty: <stem>_ObjectNames.txt in the working directory.
    std::string namesFile;
};

// `wide`: every column and whole names; otherwise 80 columns, the names cut
// on a terminal.
int runList(const CommonOptions& options, bool json, bool wide);
// `path` "-" is standard output. `force`: replace a file even with a backup
// that holds no calibration.
int runBackup(const CommonOptions& options, const std::string& path, bool force);
// `force`: store records the check warns about too. `json`: one document
// for scripts at the end instead of lines as it goes. `undoFile`: where the
// current values of the objects about to be stored go first (a file or a
// folder); empty: beside `path`.
int runRestore(const CommonOptions& options, const std::string& path, bool dryRun, bool force, bool json,
               const std::vector<ObjectId>& only, const std::string& undoFile);
// Every calibratable object not calibrated or with a record the check
// questions; 0 when there is none, 1 when there are. Not `wide`, on a
// terminal: names cut and reasons on lines of their own, in 80 columns.
int runCheck(const CommonOptions& options, bool json, bool wide);
int runWatch(const CommonOptions& options, const std::vector<ObjectId>& ids);

}  // namespace vurn::cli
