/*
 * Replaces a file's content so that a reader opening it finds either the old text or the new, not
 * a mixture. The text goes into a temporary file, which is synced and closed and only then renamed
 * over the target. A failure up to the rename returns a message and leaves the target as it was.
 */
#include "link/ReplaceFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vurn {

namespace {

// Gives "." for "a.txt", "/" for "/a.txt" and "dir" for "dir/a.txt".
std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the text, so the next round goes on from there.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<std::string> replaceFile(const std::string& path, const std::string& text) {
    std::string temp = path + ".XXXXXX";
    // mkstemp writes the chosen name into `temp`; as it lies in the target's directory, the rename
    // stays within one directory.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
    // mkstemp makes the file private; what it replaces is an ordinary file.
    ::fchmod(fd, 0644);
    std::string failure;
    if (!writeAll(fd, text))
        failure = std::string("cannot write ") + temp + ": " + std::strerror(errno);
    else if (::fsync(fd) != 0)
        failure = std::string("cannot sync ") + temp + ": " + std::strerror(errno);
    // Closes even after a failure, but keeps the first message.
    if (::close(fd) != 0 && failure.empty())
        failure = std::string("cannot close ") + temp + ": " + std::strerror(errno);
    if (failure.empty() && ::rename(temp.c_str(), path.c_str()) != 0)
        failure = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
    if (!failure.empty()) {
        ::unlink(temp.c_str());
        return failure;
    }
    // Make the rename itself durable; a failure here loses nothing written.
    const int dir = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace vurn
