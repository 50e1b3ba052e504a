// The stand-in server's console: commands typed on standard input, their
// answers on standard output.
#pragma once

#include <atomic>
#include <string>

#include <asio.hpp>

#include "sim/SimServer.h"

namespace vurn::sim {

// One command ("list", "plug ID", "unplug ID", "help"); the answer is the
// text to show. Runs on the server's thread.
std::string runCommand(SimServer& server, const std::string& line);

// Commands, line by line, until end of input or until `stopping`; each runs
// on the server's loop and its answer is printed. Polls so that it can
// notice the server stopping; a blocked read could not be interrupted.
void readCommands(asio::io_context& io, SimServer& server, const std::atomic<bool>& stopping);

}  // namespace vurn::sim
