// SPDX-License-Identifier: Zlib
#include "diagnostic/standard_error.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <ctime>

#include "tunables.hpp"

namespace parade {
namespace {

long long now_ms() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Whether descriptor 2 takes a write within `milliseconds`; an error or
// a hang-up counts too, for the write to report.
bool room_within(int milliseconds) noexcept {
    const long long until = now_ms() + milliseconds;
    pollfd standard_error{STDERR_FILENO, POLLOUT, 0};
    for (;;) {
        const int result = poll(&standard_error, 1, milliseconds);
        if (result != 0) {
            if (result > 0 || errno != EINTR) return true;
        } else {
            return false;
        }
        milliseconds = static_cast<int>(std::max(0LL, until - now_ms()));
    }
}

}  // namespace

void write_to_standard_error(std::string_view text) noexcept {
    const int saved_errno = errno;
    while (!text.empty() && room_within(static_cast<int>(reader_wait.count()))) {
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
