// Reading the backup file that restore is given, the way the window reads
// its names file: a regular file, bounded in size. Standard input ("-") and
// a named pipe are read too, bounded the same; a pipe that nobody writes to
// gives up after a while instead of waiting forever.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vurn::cli {

// More than the largest backup vurn-cal writes: 16382 objects with names of
// 256 characters of up to three bytes each come to about 13 MiB.
constexpr std::size_t kMaxInputBytes = 16u << 20;

// The whole of `path` ("-" for standard input). `pipeWait` is how long a
// named pipe may stay silent. Throws Failure naming the path.
std::string readInputFile(const std::string& path, std::chrono::milliseconds pipeWait,
                          std::size_t maxBytes = kMaxInputBytes);

}  // namespace vurn::cli
