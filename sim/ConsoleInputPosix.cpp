#include "sim/ConsoleInput.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace vurn::sim {

namespace {

// A terminal belongs to its foreground job; in the background (`vurn-sim &`)
// the console waits until `fg` hands the terminal back. Anything else is
// read at once.
bool mayRead() {
    if (!::isatty(STDIN_FILENO)) return true;
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground < 0 || foreground == ::getpgrp();
}

}  // namespace

ConsoleRead readConsoleInput(std::string& into, std::chrono::milliseconds wait) {
    if (!mayRead()) {
        ::poll(nullptr, 0, static_cast<int>(wait.count()));
        return ConsoleRead::Nothing;
    }
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) return ConsoleRead::Ended;
    if (ready <= 0) return ConsoleRead::Nothing;
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return ConsoleRead::Nothing;
    // Sent to the background between the look and the read; a terminal
    // that has gone away ends the input.
    if (n < 0 && errno == EIO && ::tcgetpgrp(STDIN_FILENO) >= 0) return ConsoleRead::Nothing;
    if (n <= 0) return ConsoleRead::Ended;
    into.append(buffer, static_cast<std::size_t>(n));
    return ConsoleRead::Data;
}

// The reader waits at most its wait at a time.
void wakeConsoleInput() {}

}  // namespace vurn::sim
