#include "cli/UndoFile.h"

#include <filesystem>
#include <regex>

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
    const std::string restoredName = restored == "-" ? std::string() : fs::u8path(restored).filename().u8string();
    const fs::path folder =
        !chosen.empty() ? fs::u8path(chosen) : restored == "-" ? fs::path() : fs::u8path(restored).parent_path();
    const auto pathOf = [&](int n) { return (folder / fs::u8path(undoFileName(restoredName, stamp, n))).u8string(); };
    // Runs started in the same second, against other servers, each take a
    // name of their own: the name is claimed by making the file.
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string path = pathOf(n);
        if (created(path, text)) return path;
    }
    throw Failure(pathOf(1) + " and " + std::to_string(kMaxNumber - 1) + " numbered names beside it are taken" +
                  kNothingStored);
}

std::string undoFileName(const std::string& restored, const std::string& stamp, int number) {
    // The ending stays ".cal", so that the file opens as the backup it is.
    // An undo part before the ending, or at the end as undo files once had it.
    static const std::regex undoPart(R"(\.undo-\d{8}-\d{6}(-\d+)?\.[^.]*$)");
    static const std::regex oldUndoPart(R"(\.undo-\d{8}-\d{6}(-\d+)?$)");
    std::string stem = restored.empty() ? std::string("vurn-cal") : restored;
    std::smatch found;
    if (std::regex_search(stem, found, undoPart)) {
        stem.erase(static_cast<std::size_t>(found.position(0)));
    } else {
        stem = std::regex_replace(stem, oldUndoPart, "");
        const std::size_t dot = stem.rfind('.');
        if (dot != std::string::npos && dot > 0) stem.erase(dot);
    }
    if (stem.empty()) stem = "vurn-cal";
    return stem + ".undo-" + stamp + (number == 1 ? "" : "-" + std::to_string(number)) + ".cal";
}

std::string undoStamp() { return utcNow("%Y%m%d-%H%M%S"); }

}  // namespace vurn::cli
