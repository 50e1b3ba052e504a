// Standard input of the stand-in's console, read without blocking for long,
// so that the reader can notice the server stopping.
#pragma once

#include <chrono>
#include <string>

namespace vurn::sim {

enum class ConsoleRead { Data, Nothing, Ended };

// Appends what standard input has to `into`, waiting at most about `wait`
// for it: Data when something came, Nothing when nothing did, Ended at the
// end of input or when it cannot be read.
ConsoleRead readConsoleInput(std::string& into, std::chrono::milliseconds wait);

}  // namespace vurn::sim
