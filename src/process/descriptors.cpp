// SPDX-License-Identifier: Zlib
#include "process/descriptors.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "diagnostic/fatal.hpp"
#include "tunables.hpp"

namespace parade {

void keep_standard_descriptors() {
    // Going upward matters: with 0 and 2 closed, the first open fills 0, 1 is passed over, and the
    // next open fills 2. Going down, the open meant for 2 would land on 0.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open gives the lowest free number, which is `fd`.
            if (open("/dev/null", O_RDWR | O_CLOEXEC) != fd) return;
        }
    }
}

void require_descriptor_room() {
    rlimit limit{};
    // The soft limit is the one compared, and one equal to the minimum passes. A limit that cannot
    // be read does not stop the start.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= fewest_descriptors) {
        return;
    }
    fatal_exit(PlainMessage{"The limit on open files (ulimit -n) is " + std::to_string(limit.rlim_cur) +
                            ", too low to start: the program needs " + std::to_string(fewest_descriptors)});
}

}  // namespace parade
