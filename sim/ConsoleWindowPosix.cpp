#include "sim/ConsoleWindow.h"

namespace vurn::sim {

// A terminal is titled by its shell, and its signals stop the server (main).
void titleConsoleWindow(const std::string&) {}

ConsoleStop::ConsoleStop(std::function<void()>) {}

ConsoleStop::~ConsoleStop() = default;

}  // namespace vurn::sim
