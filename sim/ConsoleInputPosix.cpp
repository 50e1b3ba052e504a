#include "sim/ConsoleInput.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

namespace vurn::sim {

ConsoleRead readConsoleInput(std::string& into, std::chrono::milliseconds wait) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) return ConsoleRead::Ended;
    if (ready <= 0) return ConsoleRead::Nothing;
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return ConsoleRead::Nothing;
    if (n <= 0) return ConsoleRead::Ended;
    into.append(buffer, static_cast<std::size_t>(n));
    return ConsoleRead::Data;
}

}  // namespace vurn::sim
