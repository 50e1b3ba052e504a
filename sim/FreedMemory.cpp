#include "sim/FreedMemory.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vurn::sim {

void giveBackFreedMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

}  // namespace vurn::sim
