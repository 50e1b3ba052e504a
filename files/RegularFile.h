// Reading a whole file whose path others control: only a regular file is
// read, and nothing in its place (a FIFO, a device, a directory) can make
// the read wait or go on without end.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace vurn {

struct RegularFile {
    // A regular file was opened; anything else in its place is not read.
    bool regular = false;
    // errno of the open, status check or read that failed; EISDIR for a
    // directory, 0 for anything else that is not a regular file.
    int error = 0;
    // `error` in the system's own words: strerror's on POSIX, the message
    // table's on Windows ("The system cannot find the path specified").
    std::string reason;
    // At most the bound; after a failed read, what came before it.
    std::string bytes;
    // The file ended within the bound and was read to its end.
    bool whole = false;
};

// Reads the file `path` names, symbolic links followed, up to `maxBytes`.
// Throws std::bad_alloc when the bytes do not fit into memory.
RegularFile readRegularFile(const std::string& path,
                            std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace vurn
