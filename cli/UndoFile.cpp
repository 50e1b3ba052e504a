#include "cli/UndoFile.h"

#include <filesystem>

#include "cli/Failure.h"
#include "cli/ServerBackup.h"
#include "files/TextFile.h"

namespace vurn::cli {

namespace {

// Numbers tried after a taken name before giving up.
constexpr int kMaxNumber = 9999;

const char kNothingStored[] = "; nothing was stored (--undo-file names another place for the undo file)";

// Makes `path`; false when it is taken. Throws Failure for anything else.
bool created(const std::string& path, const std::string& text) {
    const NewFile made = createUserFile(path, text);
    if (!made.error.empty()) throw Failure(made.error + kNothingStored);
    return made.created;
}

}  // namespace

// Paths are UTF-8 here, as the programs keep them (the code page on Windows
// may lack their characters).
std::string createUndoFile(const std::string& restored, const std::string& chosen, const std::string& stamp,
                           const std::string& text) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!chosen.empty() && !fs::is_directory(fs::u8path(chosen), ec)) {
        if (created(chosen, text)) return chosen;
        throw Failure(chosen + " is there already; nothing was stored (an undo file never replaces a file: "
                               "--undo-file names a new file or a folder)");
    }
    const std::string name =
        (restored == "-" ? std::string("vurn-cal") : fs::u8path(restored).filename().u8string()) + ".undo-" + stamp;
    const fs::path folder =
        !chosen.empty() ? fs::u8path(chosen) : restored == "-" ? fs::path() : fs::u8path(restored).parent_path();
    const std::string base = (folder / fs::u8path(name)).u8string();
    // Runs started in the same second, against other servers, each take a
    // name of their own: the name is claimed by making the file.
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string path = n == 1 ? base : base + "-" + std::to_string(n);
        if (created(path, text)) return path;
    }
    throw Failure(base + " and " + std::to_string(kMaxNumber - 1) + " numbered names beside it are taken" +
                  kNothingStored);
}

std::string undoStamp() { return utcNow("%Y%m%d-%H%M%S"); }

}  // namespace vurn::cli
