// SPDX-License-Identifier: Zlib
#pragma once
// The monotonic clock, read as a signal handler may (clock_gettime is
// async-signal-safe; std::chrono's clocks are not promised to be).

#include <chrono>
#include <ctime>

namespace parade {

inline std::chrono::nanoseconds monotonic_now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace parade
