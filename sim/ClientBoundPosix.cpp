/*
 * Turns the soft limit on open descriptors into the number of clients to keep.
 */
#include "sim/ClientBound.h"

#include <algorithm>
#include <limits>

#include <sys/resource.h>

namespace vurn::sim {

std::size_t clientBound() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= std::numeric_limits<std::size_t>::max())
        return std::numeric_limits<std::size_t>::max();
    const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
    // A limit of 1024 gives 992; at 33 or below it gives 1, never 0.
    return descriptors > kReservedDescriptors + 1 ? descriptors - kReservedDescriptors : 1;
}

}  // namespace vurn::sim
