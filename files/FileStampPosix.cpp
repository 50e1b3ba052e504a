/*
 * Takes the fields from a single stat call, so they describe one file even if the path is replaced
 * meanwhile; a failed call leaves the defaults.
 */
#include "files/FileStamp.h"

#include <sys/stat.h>

namespace vurn {

FileStamp fileStamp(const std::string& path) {
    FileStamp stamp;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return stamp;
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = static_cast<unsigned long long>(status.st_size);
    stamp.modifiedSeconds = status.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = status.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace vurn
