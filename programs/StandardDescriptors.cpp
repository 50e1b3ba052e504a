#include "programs/StandardDescriptors.h"

#ifdef _WIN32

namespace vurn {

// A Windows socket or file handle is no C descriptor: it cannot take the
// number of a closed standard one.
void guardStandardDescriptors() {}

}  // namespace vurn

#else

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vurn {

void guardStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is taken, and every lower one is open.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened >= 0 && opened != fd) ::close(opened);
    }
}

}  // namespace vurn

#endif
