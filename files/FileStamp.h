// What tells one state of a file from another without reading it.
#pragma once

#include <string>

namespace vurn {

// Equal stamps: most likely the same file, unchanged. The device and inode
// are the volume's serial and the file's index on Windows.
struct FileStamp {
    bool exists = false;
    unsigned long long device = 0, inode = 0, size = 0;
    long long modifiedSeconds = 0, modifiedNanoseconds = 0;
};

// The stamp of the file `path` names, symbolic links followed; `exists` is
// false when there is nothing there (or it cannot be looked at).
FileStamp fileStamp(const std::string& path);

}  // namespace vurn
