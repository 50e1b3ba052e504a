/*
 * Asks the file system first, which needs both files to exist, then falls back to comparing
 * resolved paths.
 */
#include "files/SameFile.h"

#include <filesystem>
#include <system_error>

namespace vurn {

namespace fs = std::filesystem;

namespace {

// Where `path` leads; empty when that cannot be told.
fs::path placeOf(const std::string& path) {
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::u8path(path), error);
    if (error) return {};
    fs::path place = fs::weakly_canonical(absolute, error);
    return error ? fs::path() : place;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::equivalent(fs::u8path(a), fs::u8path(b), error)) return true;
    const fs::path placeA = placeOf(a);
    // Two paths that both fail to resolve give equal empty places, which must not count as one
    // file.
    return !placeA.empty() && placeA == placeOf(b);
}

}  // namespace vurn
