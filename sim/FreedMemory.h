// Memory a crowd of clients took, given back to the system once they have
// gone: glibc's allocator keeps freed memory for reuse, and a few live
// allocations above it keep it from shrinking on its own.
#pragma once

namespace vurn::sim {

// Hands the allocator's free memory back to the system where it can
// (glibc); nothing elsewhere.
void giveBackFreedMemory();

}  // namespace vurn::sim
