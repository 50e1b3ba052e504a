// How many clients the server keeps connected at once. Each takes a
// descriptor; the store's save, the installation's re-read and the console
// need some too, and must never be the ones that find none left.
#pragma once

#include <cstddef>

namespace vurn::sim {

// Descriptors kept for the server's own files and a client being taken.
constexpr std::size_t kReservedDescriptors = 32;

// The process's descriptor limit less kReservedDescriptors (at least 1);
// no bound where sockets take no such descriptors (Windows).
std::size_t clientBound();

}  // namespace vurn::sim
