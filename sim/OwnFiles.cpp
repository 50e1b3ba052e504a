/*
 * Compares the paths the server is to use, before any is written, and returns a message for the
 * first clash found. The store is checked against the installation file first, then the port file
 * and its temporary against everything else.
 */
#include "sim/OwnFiles.h"

#include <vector>

#include "files/SameFile.h"
#include "files/TextFile.h"
#include "sim/StoreLock.h"

namespace vurn::sim {

namespace {

// `what` goes into the message as it stands, so it reads as a noun phrase with its article.
struct OwnFile {
    std::string what;
    std::string path;
};

}  // namespace

std::optional<std::string> ownFilesClash(const std::string& storePath, const std::string& installationFile,
                                         const std::string& portFile) {
    // The temporary and lock files are named after the store, so the user may not know of them;
    // they are compared all the same.
    std::vector<OwnFile> others = {{"the calibration store", storePath},
                                 {"the store's temporary file", temporaryPathOf(storePath)},
                                 {"the store's lock file", lockPathOf(storePath)}};
    if (!installationFile.empty()) {
        if (sameFile(storePath, installationFile))
            return "--store " + storePath + " would overwrite the installation file " + installationFile +
                   "; choose another file";
        // Joins the list so that the port file is compared with it too.
        others.push_back({"the installation file", installationFile});
    }
    if (portFile.empty()) return std::nullopt;
    // The port file is written through a temporary of its own, which is
    // removed first: neither may be one of the others.
    for (const std::string& written : {portFile, temporaryPathOf(portFile)})
        for (const OwnFile& file : others)
            if (sameFile(written, file.path))
                return "--port-file " + portFile + " would overwrite " + file.what + " " + file.path +
                       "; choose another file";
    return std::nullopt;
}

}  // namespace vurn::sim
