// SPDX-License-Identifier: Zlib
#include "signals/stop_judge.hpp"

#include <algorithm>

#include "tunables.hpp"

namespace parade {
namespace {

using std::chrono::nanoseconds;

bool known(long long count) { return count >= 0; }

// Counts are compared for change, not growth. A wake count unreadable in either sample is no sign.
bool got_on(const StopSample& before, const StopSample& now) {
    return now.steps != before.steps || now.page_reads != before.page_reads ||
           (known(before.wakes) && known(now.wakes) && now.wakes != before.wakes);
}

}  // namespace

bool StopJudge::stuck(const StopSample& now) noexcept {
    const nanoseconds elapsed = std::max(now.at - last_.at, nanoseconds{0});
    if (got_on(last_, now)) {
        // A sign clears both tallies, and the interval it fell in counts towards neither.
        quiet_blocked_ = quiet_running_ = {};
    } else if (!known(last_.running_ns) || !known(now.running_ns) || !known(last_.processor_wait_ns) ||
               !known(now.processor_wait_ns)) {
        // With the main thread's times unreadable, the whole interval counts as blocked, under the
        // shorter limit.
        quiet_blocked_ += elapsed;
    } else {
        // What of `elapsed` the main thread spent running, and blocked; the
        // rest it waited for a processor. Runnable now, it is taken to have
        // waited for what it did not run.
        const nanoseconds running = std::clamp(nanoseconds(now.running_ns - last_.running_ns), nanoseconds{0}, elapsed);
        const nanoseconds waited = now.runnable ? elapsed - running
                                                : nanoseconds(std::max(now.processor_wait_ns - last_.processor_wait_ns, 0LL));
        // Left at zero when unreadable, so the other threads then excuse none of the main one's
        // blocked time.
        nanoseconds others_running{};
        nanoseconds others_waited{};
        if (known(last_.others_running_ns) && known(now.others_running_ns)) {
            others_running =
                std::clamp(nanoseconds(now.others_running_ns - last_.others_running_ns), nanoseconds{0}, elapsed);
            others_waited = now.others_runnable ? elapsed
                                                : std::max(nanoseconds(now.others_processor_wait_ns -
                                                                       last_.others_processor_wait_ns),
                                                           nanoseconds{0});
        }
        // Threads run in parallel, so the sum is capped: 80 ms and 60 ms within 100 ms add 100 ms.
        quiet_running_ += std::min(running + others_running, elapsed);
        // Blocked is what nothing else explains: of 100 ms, with 10 run, 20 waited and 30 run by
        // others, 40 ms.
        quiet_blocked_ += std::max(elapsed - running - waited - others_running - others_waited, nanoseconds{0});
    }
    last_ = now;
    using Seconds = std::chrono::duration<double>;
    // 750 ms blocked is half of one limit and 1500 ms running half of the other: together 1.0,
    // stuck.
    const double share = Seconds(quiet_blocked_) / Seconds(stop_quiet_limit) +
                         Seconds(quiet_running_) / Seconds(stop_spin_limit);
    // The bound holds even when this sample has just cleared the tallies.
    return share >= 1.0 || now.at - stop_at_ >= stop_bound;
}

}  // namespace parade
