/*
 * Reads the process's own figures from /proc and the allocator, so a test can compare them before
 * and after some work. A build under the address sanitizer takes the heap figure from the
 * sanitizer instead.
 */
#include "tests/support/ResourceProbe.h"

#include <dirent.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above, while Clang reports the sanitizer through __has_feature.
#define VURN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VURN_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VURN_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

namespace testsupport {

int OpenDescriptorCount() {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    // With descriptors 0, 1 and 2 open, the listing shows four entries and the result is 3.
    return count - 1;  // the directory stream's own descriptor
}

std::size_t ResidentBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    std::size_t kb = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0) std::sscanf(line + 6, "%zu", &kb);
    std::fclose(status);
    return kb * 1024;
}

std::size_t HeapInUse() {
#ifdef VURN_ADDRESS_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Large blocks are mapped separately and counted in hblkhd, not in uordblks, so both are
    // needed.
    return info.uordblks + info.hblkhd;
#endif
}

bool ResidentMemoryFollowsTheHeap() {
#ifdef VURN_ADDRESS_SANITIZER
    return false;
#else
    return true;
#endif
}

}  // namespace testsupport
