// SPDX-License-Identifier: Zlib
#include "signals/stop_judge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "signals/proc_files.hpp"
#include "tunables.hpp"

namespace {

using namespace std::chrono_literals;

// What the process did in one look's interval (100 ms), in milliseconds.
struct Interval {
    int running = 0;
    int waited = 0;  // for a processor
    int others_running = 0;
    int others_waited = 0;
    bool runnable = false;  // the main thread, on a processor or waiting for one
    bool others_runnable = false;
    bool woken = false;  // the main thread woken, as a display's answer wakes it
    bool step = false;   // a step finished: a frame, an event taken, a release call
};

// The look (counted from 1) at which the judge first finds the program
// stuck, `interval(n)` being what happened before look n; 0: never, over
// twice the bound.
int first_stuck_look(const std::function<Interval(int)>& interval, bool counts_known = true) {
    parade::StopSample sample{.at = 0ns,
                              .steps = 0,
                              .page_reads = 0,
                              .wakes = 0,
                              .running_ns = 0,
                              .processor_wait_ns = 0,
                              .others_running_ns = 0,
                              .others_processor_wait_ns = 0};
    if (!counts_known) sample = {.at = 0ns, .steps = 0};
    parade::StopJudge judge(sample);
    const int looks = 2 * static_cast<int>(parade::stop_bound / parade::stop_look_interval);
    for (int look = 1; look <= looks; ++look) {
        const Interval did = interval(look);
        sample.at += parade::stop_look_interval;
        if (did.step) ++sample.steps;
        if (counts_known) {
            if (did.woken) ++sample.wakes;
            constexpr long long ns_per_ms = 1'000'000;
            sample.running_ns += did.running * ns_per_ms;
            sample.processor_wait_ns += did.waited * ns_per_ms;
            sample.others_running_ns += did.others_running * ns_per_ms;
            sample.others_processor_wait_ns += did.others_waited * ns_per_ms;
            sample.runnable = did.runnable;
            sample.others_runnable = did.others_runnable;
        }
        if (judge.stuck(sample)) return look;
    }
    return 0;
}

// An answer every `every_ms` over a link, the first `hiccup_ms` late.
std::function<Interval(int)> answers(int every_ms, int hiccup_ms = 0) {
    return [=](int look) {
        const int end_ms = look * 100;
        const auto answered_by = [&](int ms) {
            return ms < every_ms + hiccup_ms ? 0 : 1 + (ms - every_ms - hiccup_ms) / every_ms;
        };
        return Interval{.woken = answered_by(end_ms) != answered_by(end_ms - 100)};
    };
}

// The cases measured so far, as the judge sees them: ended as stuck at the
// quiet or the spin limit after the last sign, or only at the bound (look
// 100, 10 s after the signal) where the program gets on.
TEST(StopJudge, StuckOnlyWhenQuietForTheLimit) {
    constexpr int bound = 100;
    struct Case {
        const char* name;
        std::function<Interval(int)> interval;
        int stuck_at;
        bool counts_known = true;
    };
    const Case cases[] = {
        {"blocked with no sign: a frozen display, a picture that is a FIFO", [](int) { return Interval{}; }, 15},
        {"the same, after ten looks of answers", [](int look) { return Interval{.woken = look <= 10}; }, 25},
        {"spinning in a call", [](int) { return Interval{.running = 100}; }, 30},
        {"half spinning, half blocked", [](int) { return Interval{.running = 50}; }, 20},
        {"a thread of its own spinning, the main one waiting on it",
         [](int) { return Interval{.others_running = 100}; }, 30},
        {"the counts of /proc unknown: taken as blocked", [](int) { return Interval{}; }, 15, false},
        {"waiting for a processor: a starved core", [](int) { return Interval{.waited = 100}; }, bound},
        {"kept off its processor, the wait not yet counted", [](int) { return Interval{.runnable = true}; }, bound},
        {"spinning, runnable at each look", [](int) { return Interval{.running = 100, .runnable = true}; }, 30},
        {"waiting on a thread of the least priority, kept off its processor",
         [](int) { return Interval{.others_runnable = true}; }, bound},
        {"waiting on a thread that waits for a processor", [](int) { return Interval{.others_waited = 100}; }, bound},
        {"a link of 30 ms each way", answers(60), bound},
        {"a link of 150 ms each way", answers(300), bound},
        {"a link of 150 ms each way with a hiccup of 0.2 s", answers(300, 200), bound},
        {"a link of 300 ms each way with a hiccup of 0.2 s", answers(600, 200), bound},
        {"a flood of key events, each a step", [](int) { return Interval{.running = 100, .step = true}; }, bound},
        {"a frame every 100 ms", [](int) { return Interval{.step = true}; }, bound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(first_stuck_look(c.interval, c.counts_known), c.stuck_at);
    }
}

// The counts of a stat file, whose command name may hold spaces and
// parentheses.
TEST(ProcFiles, StatFieldsCountFromTheState) {
    const char* const stat = "1234 (a (b) c) S 1 1234 1234 0 -1 4194560 1500 0 7 0 12 3";
    EXPECT_EQ(parade::stat_field(stat, 1), 1);     // the parent
    EXPECT_EQ(parade::stat_field(stat, 7), 1500);  // minor faults
    EXPECT_EQ(parade::stat_field(stat, 9), 7);     // major faults: pages read in
    EXPECT_EQ(parade::stat_field(stat, 14), -1);   // not there
    EXPECT_EQ(parade::stat_field("no command name", 1), -1);
    EXPECT_EQ(parade::number_after("voluntary_ctxt_switches:\t42\n", "voluntary_ctxt_switches:\t"), 42);
    EXPECT_EQ(parade::number_after("Threads:\t3\n", "voluntary_ctxt_switches:\t"), -1);
}

}  // namespace
