#include "sim/ClientBound.h"

#include <limits>

namespace vurn::sim {

// A socket is a handle, not a C descriptor: only memory bounds them.
std::size_t clientBound() { return std::numeric_limits<std::size_t>::max(); }

}  // namespace vurn::sim
