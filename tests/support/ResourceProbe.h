// What the test process holds: open descriptors, resident memory and heap in
// use, for checks that repeated or flooding work does not make them grow.
#pragma once

#include <cstddef>

namespace testsupport {

// Entries of /proc/self/fd.
int OpenDescriptorCount();
// VmRSS of /proc/self/status, in bytes.
std::size_t ResidentBytes();
// Bytes the allocator has handed out and not got back (mallinfo2, or the
// address sanitizer's own count when it replaces the allocator).
std::size_t HeapInUse();
// False under the address sanitizer: it keeps freed memory in quarantine
// for a while, so resident memory grows with any churn, leak or not. Its
// leak checker and HeapInUse() still tell a leak.
bool ResidentMemoryFollowsTheHeap();

}  // namespace testsupport
