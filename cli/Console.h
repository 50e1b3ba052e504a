// What vurn-cal needs of its console that differs between systems.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace vurn::cli {

// Standard output is a terminal (a console window on Windows).
bool outputIsTerminal();

// Waits until standard output can take a line without blocking; false when
// `stop` became true first (it is looked at a few times a second). A reader
// that takes nothing more then cannot hold up a stop.
bool waitForOutputRoom(const std::atomic<bool>& stop);

// A reader of standard output that goes away shows as a failed write, not
// as a signal that ends the program.
void ignoreBrokenPipe();

// Standard input read to its end; throws Failure when it is larger than
// `maxBytes` or cannot be read.
std::string readStandardInput(std::size_t maxBytes);

// The named pipe (FIFO) `path` names read to its end, giving up when nothing
// comes for `idle`; nothing when `path` names no pipe. Throws Failure as
// readStandardInput does.
std::optional<std::string> readNamedPipe(const std::string& path, std::chrono::milliseconds idle,
                                         std::size_t maxBytes);

// The message for an input larger than `maxBytes`.
std::string inputTooLarge(const std::string& name, std::size_t maxBytes);

}  // namespace vurn::cli
