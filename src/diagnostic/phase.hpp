// SPDX-License-Identifier: Zlib
#pragma once
// The phases of a run, which the one line a crash leaves names: start-up
// (and the scene's layout), the frame loop, or the release (after a normal
// end, or after a failure's diagnostic).

#include <cstddef>
#include <span>
#include <string_view>

namespace parade {

enum class Phase : int { start_up, frame_loop, release };

// The line a crash by `signal_number` on the thread named `thread` in
// `phase` leaves, line feed included, written into `buffer` without
// allocating (safe in a signal handler); returns its length, cut to the
// buffer's size.
std::size_t crash_line(int signal_number, Phase phase, std::string_view thread, std::span<char> buffer) noexcept;

}  // namespace parade
