// The stand-in server's console: commands typed on standard input, their
// answers on standard output.
#pragma once

#include <atomic>
#include <string>

#include <asio.hpp>

#include "sim/LogQueue.h"
#include "sim/SimServer.h"

namespace vurn::sim {

// One command ("list", "plug ID", "unplug ID", "help"); the answer is the
// text to show. Runs on the server's thread.
std::string runCommand(SimServer& server, const std::string& line);

// A command line longer than this is refused whole.
constexpr std::size_t kMaxCommandLine = 4096;

// Commands, line by line, until end of input or until `stopping`; each runs
// on the server's loop and its answer goes to `output`. The next line is
// read only once the answer is queued there, so that input faster than the
// server or the output (`yes list | vurn-sim`) waits in the pipe instead of
// in memory. Polls so that it can notice the server stopping; a blocked
// read could not be interrupted.
void readCommands(asio::io_context& io, SimServer& server, const std::atomic<bool>& stopping, LogQueue& output);

}  // namespace vurn::sim
