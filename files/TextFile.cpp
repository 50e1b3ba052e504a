/*
 * Turns what readRegularFile found into either the text or one error message, and words the size
 * bound that message names.
 */
#include "files/TextFile.h"

#include <cerrno>
#include <utility>

#include "files/RegularFile.h"

namespace vurn {

FileText readTextFile(const std::string& path, std::size_t maxBytes) {
    RegularFile file = readRegularFile(path, maxBytes);
    FileText result;
    if (file.error != 0) {
        result.missing = file.error == ENOENT;
        result.error = file.reason;
    } else if (!file.regular) {
        result.error = "not a regular file";
    } else if (!file.whole) {
        result.error = "larger than " + sizeText(maxBytes);
    } else {
        result.text = std::move(file.bytes);
    }
    return result;
}

std::string sizeText(std::size_t bytes) {
    // Only exact multiples get the larger unit, so nothing is rounded: 2048 gives "2 KiB", 1536
    // gives "1536 bytes".
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace vurn
