#include "cli/UndoFile.h"

#include <filesystem>

#include "cli/ServerBackup.h"
#include "files/FileStamp.h"

namespace vurn::cli {

namespace {

// `base` itself, or with "-2", "-3", ... when a file of that name is there.
std::string unusedName(const std::string& base) {
    std::string path = base;
    for (int n = 2; fileStamp(path).exists; ++n) path = base + "-" + std::to_string(n);
    return path;
}

}  // namespace

// Paths are UTF-8 here, as the programs keep them (the code page on Windows
// may lack their characters).
std::string undoFilePath(const std::string& restored, const std::string& chosen, const std::string& stamp) {
    namespace fs = std::filesystem;
    const std::string name =
        (restored == "-" ? std::string("vurn-cal") : fs::u8path(restored).filename().u8string()) + ".undo-" + stamp;
    std::error_code ec;
    if (!chosen.empty()) {
        if (!fs::is_directory(fs::u8path(chosen), ec)) return chosen;
        return unusedName((fs::u8path(chosen) / fs::u8path(name)).u8string());
    }
    if (restored == "-") return unusedName(name);
    return unusedName((fs::u8path(restored).parent_path() / fs::u8path(name)).u8string());
}

std::string undoStamp() { return utcNow("%Y%m%d-%H%M%S"); }

}  // namespace vurn::cli
