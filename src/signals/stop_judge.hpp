// SPDX-License-Identifier: Zlib
#pragma once
// The judge of a stop: from samples of the process taken after a stop
// signal, whether it is stuck. Pure: the samples come from
// stop_samples.hpp, the limits from tunables.hpp.
//
// A sign of getting on is a step finished (a resource acquired or given
// back, a frame shown, a pause over, an event taken), a page of a file
// read in (a library being loaded), or the main thread woken (as each
// answer from the display wakes it). Between signs, the time the main
// thread is blocked counts against `stop_quiet_limit`, its time on a
// processor against `stop_spin_limit`, and its wait for a processor not
// at all; the process's other threads, which the main one may be waiting
// on, count as running while they run and as waiting while they wait. The
// program is stuck when the two shares add up to a whole, or when the stop
// has taken `stop_bound`.

#include <chrono>

namespace parade {

// What the kernel counts of the process at one moment. A count that could
// not be read is -1.
struct StopSample {
    std::chrono::nanoseconds at{};  // on the monotonic clock
    unsigned steps = 0;
    long long page_reads = -1;  // page faults that read a file
    long long wakes = -1;       // the main thread's voluntary context switches
    // The main thread's time on a processor, and waiting for one, and
    // whether it is on one or waiting for one now (a wait the kernel adds
    // to its sum only once the thread runs again).
    long long running_ns = -1;
    long long processor_wait_ns = -1;
    bool runnable = false;
    // The same of the process's other threads, summed, and whether one of
    // them is runnable now.
    long long others_running_ns = -1;
    long long others_processor_wait_ns = -1;
    bool others_runnable = false;
};

class StopJudge {
public:
    // `at_stop`: the sample taken as the stop signal came.
    explicit StopJudge(const StopSample& at_stop) noexcept : stop_at_(at_stop.at), last_(at_stop) {}

    // The next sample: whether the program is now stuck.
    [[nodiscard]] bool stuck(const StopSample& now) noexcept;

private:
    std::chrono::nanoseconds stop_at_;
    StopSample last_;
    // Since the last sign.
    std::chrono::nanoseconds quiet_blocked_{};
    std::chrono::nanoseconds quiet_running_{};
};

}  // namespace parade
