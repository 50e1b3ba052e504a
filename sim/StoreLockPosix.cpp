#include "sim/StoreLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vurn::sim {

namespace {

// The process named in a lock file, as "process N", or empty.
std::string holderOf(const std::string& lockPath) {
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return {};
    char buffer[32] = {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (n <= 0) return {};
    const long pid = std::strtol(buffer, nullptr, 10);
    return pid > 0 ? "process " + std::to_string(pid) : std::string();
}

}  // namespace

// A store behind a link is locked where its file is, so that two paths to
// one file share one lock; a store not made yet is locked where it will be.
std::string lockPathOf(const std::string& storePath) {
    char* resolved = ::realpath(storePath.c_str(), nullptr);
    const std::string target = resolved ? resolved : storePath;
    std::free(resolved);
    return target + ".lock";
}

std::optional<StoreLock::Refusal> StoreLock::take(const std::string& storePath) {
    release();
    const std::string path = lockPathOf(storePath);
    // A holder that lets go removes the file: the lock taken must be on the
    // file that is still there, or it locks nothing another server sees.
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) return Refusal{false, "cannot lock calibration store " + storePath + ": " + path + ": " + std::strerror(errno)};
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return Refusal{false, "cannot lock calibration store " + storePath + ": " + path + " is not a regular file"};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK)
                return Refusal{false, "cannot lock calibration store " + storePath + ": " + path + ": " + std::strerror(error)};
            const std::string holder = holderOf(path);
            return Refusal{true, "calibration store " + storePath + " is in use by another server" +
                   (holder.empty() ? "" : ", " + holder) + " (it holds " + path + ")"};
        }
        struct stat there {};
        if (::stat(path.c_str(), &there) == 0 && there.st_dev == opened.st_dev && there.st_ino == opened.st_ino) {
            m_fd = fd;
            m_path = path;
            break;
        }
        ::close(fd);
    }
    // Who holds it, for the message of a server refused.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(m_fd, 0) == 0 && ::write(m_fd, pid.data(), pid.size()) < 0) {
        // The lock holds without it.
    }
    return std::nullopt;
}

void StoreLock::release() {
    if (m_fd < 0) return;
    // Removed while still locked, so that a server waiting on this file
    // finds it gone and takes a fresh one.
    ::unlink(m_path.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

bool StoreLock::held() const { return m_fd >= 0; }

}  // namespace vurn::sim
