/*
 * Polls for input before each read, and for room in standard output when asked, so a silent or
 * stalled other end is noticed. readStandardInput and readNamedPipe share one loop, readStream,
 * and differ in the descriptor and the idle limit; the loop ends at the end of input or with a
 * Failure. waitForOutputRoom looks at the caller's stop flag between polls.
 */
#include "cli/Console.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Failure.h"

namespace vurn::cli {

namespace {

// %g drops trailing zeros: 5000 ms gives "5 s", 1500 ms gives "1.5 s".
std::string seconds(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(time.count()) / 1000.0);
    return text;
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
        // Checked before appending, so the text never grows past maxBytes; an input of exactly
        // maxBytes passes.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) throw Failure(inputTooLarge(name, maxBytes));
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool outputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool waitForOutputRoom(const std::atomic<bool>& stop) {
    // The first poll does not wait, so an output with room costs no delay; later ones wait 200 ms,
    // which bounds how long a stop goes unseen.
    for (int wait = 0;; wait = 200) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        const int ready = ::poll(&p, 1, wait);
        // Room, or an output that fails: the write says which.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;
        if (stop) return false;
    }
}

void ignoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

std::string readStandardInput(std::size_t maxBytes) {
    return readStream(STDIN_FILENO, "standard input", std::chrono::milliseconds(0), maxBytes);
}

std::optional<std::string> readNamedPipe(const std::string& path, std::chrono::milliseconds idle,
                                         std::size_t maxBytes) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) return std::nullopt;
    // Without O_NONBLOCK the open itself would wait for a writer, before the idle limit in
    // readStream could count.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw Failure("cannot read " + path + ": " + std::strerror(errno));
    try {
        std::string text = readStream(fd, path, idle, maxBytes);
        ::close(fd);
        return text;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace vurn::cli
