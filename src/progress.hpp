// SPDX-License-Identifier: Zlib
#pragma once
// The run's count of steps done: the sign that it gets on, which the
// stop's judge reads (signals/stop_judge.hpp). Counted on the main thread,
// read on the judge's.

#include <atomic>

namespace parade {

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
inline std::atomic<unsigned> progress_steps{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// A step of the run is done: an acquisition in start-up, a frame shown, a
// pause over, an event taken, a release call.
inline void note_progress() noexcept { progress_steps.fetch_add(1, std::memory_order_relaxed); }

}  // namespace parade
