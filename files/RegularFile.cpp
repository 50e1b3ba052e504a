#include "files/RegularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vurn {

namespace {

// Closes the descriptor however the read ends, a failed allocation included.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

RegularFile readFile(const std::string& path, std::size_t maxBytes) {
    RegularFile file;
    // The operating system would stop at a NUL and open some other file.
    if (path.find('\0') != std::string::npos) {
        file.error = EINVAL;
        return file;
    }
    // Opened without waiting and checked through the descriptor: a FIFO
    // would block the open, a device or a directory never ends or fails late.
    const Descriptor opened{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (opened.fd < 0) {
        file.error = errno;
        return file;
    }
    struct stat status {};
    if (::fstat(opened.fd, &status) != 0) {
        file.error = errno;
        return file;
    }
    if (S_ISDIR(status.st_mode)) file.error = EISDIR;
    if (!S_ISREG(status.st_mode)) return file;
    file.regular = true;

    const auto size = static_cast<std::size_t>(status.st_size);
    file.bytes.reserve((size < maxBytes ? size : maxBytes) + 1);
    char buffer[65536];
    for (;;) {
        // One byte more than the bound is asked for: if it comes, the file
        // goes on beyond what is kept.
        const std::size_t room = maxBytes - file.bytes.size();
        const ssize_t n = ::read(opened.fd, buffer, room < sizeof buffer ? room + 1 : sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            file.error = errno;
            break;
        }
        if (n == 0) {
            file.whole = true;
            break;
        }
        if (static_cast<std::size_t>(n) > room) {
            file.bytes.append(buffer, room);
            break;
        }
        file.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return file;
}

}  // namespace

RegularFile readRegularFile(const std::string& path, std::size_t maxBytes) {
    RegularFile file = readFile(path, maxBytes);
    if (file.error != 0) file.reason = std::strerror(file.error);
    return file;
}

}  // namespace vurn
