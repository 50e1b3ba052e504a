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

// Ends a read that waits for the rest of a line the user began to type, so
// that the reader sees the server stopping at once. (A Windows console is
// read a line at a time; a terminal is read as its bytes come.)
void wakeConsoleInput();

}  // namespace vurn::sim
