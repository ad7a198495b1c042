// SPDX-License-Identifier: Zlib
#include "diagnostic/standard_error.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <chrono>

#include "monotonic_clock.hpp"
#include "tunables.hpp"

namespace parade {
namespace {

// Whether descriptor 2 takes a write within `wait`; an error or a
// hang-up counts too, for the write to report. A signal does not end the
// wait.
bool room_within(std::chrono::milliseconds wait) noexcept {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const std::chrono::nanoseconds until = monotonic_now() + wait;
    pollfd standard_error{STDERR_FILENO, POLLOUT, 0};
    for (;;) {
        const int result = poll(&standard_error, 1, static_cast<int>(wait.count()));
        if (result != 0) {
            if (result > 0 || errno != EINTR) return true;
        } else {
            return false;
        }
        wait = std::max(duration_cast<milliseconds>(until - monotonic_now()), milliseconds{0});
    }
}

}  // namespace

void write_to_standard_error(std::string_view text) noexcept {
    const int saved_errno = errno;
    while (!text.empty() && room_within(reader_wait)) {
        // A pipe with room takes PIPE_BUF bytes without blocking; more
        // could wait for a reader that never comes.
        const std::size_t chunk = std::min(text.size(), std::size_t{PIPE_BUF});
        const ssize_t n = ::write(STDERR_FILENO, text.data(), chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    errno = saved_errno;
}

}  // namespace parade
