// The stand-in's console window where the system gives a console program a
// window of its own (Windows): its title, and the ways a user ends the
// program there. Elsewhere a terminal's signals end it (main) and these do
// nothing.
#pragma once

#include <functional>
#include <string>

namespace vurn::sim {

// Titles the console window the program runs in; nothing without one.
void titleConsoleWindow(const std::string& title);

// While it lives, `stop` is called, on a thread of the system's, when the
// user presses Ctrl+C or Ctrl+Break in the console window or closes it, or
// logs off or shuts down. The system ends the process as soon as it has
// told of the last three: the call then holds it back until the program
// ends by itself (for at most the seconds the system allows), so that the
// store is saved and its lock removed.
class ConsoleStop {
public:
    explicit ConsoleStop(std::function<void()> stop);
    ~ConsoleStop();
    ConsoleStop(const ConsoleStop&) = delete;
    ConsoleStop& operator=(const ConsoleStop&) = delete;
};

}  // namespace vurn::sim
