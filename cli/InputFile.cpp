#include "cli/InputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Failure.h"
#include "files/RegularFile.h"

namespace vurn::cli {

namespace {

std::string seconds(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000.0);
    return text;
}

std::string tooLarge(const std::string& name, std::size_t maxBytes) {
    return name + " is larger than " + std::to_string(maxBytes >> 20) +
           " MiB, more than any backup; nothing was sent";
}

// Reads `fd` to its end. `idle` > 0: gives up when nothing comes for that long.
std::string readStream(int fd, const std::string& name, std::chrono::milliseconds idle,
                       std::size_t maxBytes) {
    std::string text;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, idle.count() > 0 ? static_cast<int>(idle.count()) : -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) throw Failure("cannot read " + name + ": " + std::strerror(errno));
        if (ready == 0)
            throw Failure("nothing came from " + name + " for " + seconds(idle) + "; nothing was sent");
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) throw Failure("cannot read " + name + ": " + std::strerror(errno));
        if (n == 0) return text;
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) throw Failure(tooLarge(name, maxBytes));
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string readInputFile(const std::string& path, std::chrono::milliseconds pipeWait,
                          std::size_t maxBytes) {
    if (path == "-") return readStream(STDIN_FILENO, "standard input", std::chrono::milliseconds(0), maxBytes);

    RegularFile file = readRegularFile(path, maxBytes);
    if (file.regular) {
        if (file.error != 0) throw Failure("cannot read " + path + ": " + std::strerror(file.error));
        if (!file.whole) throw Failure(tooLarge(path, maxBytes));
        return std::move(file.bytes);
    }
    if (file.error != 0) throw Failure("cannot read " + path + ": " + std::strerror(file.error));
    // A pipe named on purpose, say by the shell's <(...): read, with a limit
    // on how long it may stay silent (a FIFO may have no writer at all).
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode))
        throw Failure("cannot read " + path + ": not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Failure("cannot read " + path + ": " + std::strerror(errno));
    try {
        std::string text = readStream(fd, path, pipeWait, maxBytes);
        ::close(fd);
        return text;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace vurn::cli
