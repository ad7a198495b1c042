// SPDX-License-Identifier: Zlib
#pragma once
// Which phase of the run the program is in, for the one line a crash
// leaves: start-up (and the scene's layout), the frame loop, or the
// release (after a normal end, or after a failure's diagnostic).

#include <cstddef>
#include <span>

namespace parade {

enum class Phase : int { start_up, frame_loop, release };

void enter_phase(Phase phase) noexcept;

// Safe in a signal handler.
Phase current_phase() noexcept;

// The line a crash by `signal_number` in `phase` leaves, line feed
// included, written into `buffer` without allocating (safe in a signal
// handler); returns its length, cut to the buffer's size.
std::size_t crash_line(int signal_number, Phase phase, std::span<char> buffer) noexcept;

}  // namespace parade
