// SPDX-License-Identifier: Zlib
// What allocates nothing: the frame loop once start-up is done, and the
// crash report, on a stack that is whole or overflowed. The global
// allocation functions of this test binary count, and can be told to end
// the process at the next allocation; the double's frame loop is its
// quiet one (quiet_frames.cpp: no recording, no allocation).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include "in_process.hpp"
#include "program.hpp"

long long parade_allocation_count();
void parade_refuse_allocations();

namespace {

TEST(FrameLoopAllocations, NoneAfterStartUp) {
    sdl_double::reset();
    auto& s = sdl_double::state();
    s.quiet_frames = 40;
    s.allocation_count = &parade_allocation_count;
    s.allocations_at_frame_start.reserve(64);
    const sdl_double::Run run = sdl_double::run_program();
    EXPECT_EQ(run.status, 0);
    const auto& counts = sdl_double::state().allocations_at_frame_start;
    ASSERT_EQ(counts.size(), 40U);
    // Start-up allocates (records, names); from the first frame on, nothing.
    EXPECT_GT(counts.front(), 0);
    EXPECT_EQ(counts.back(), counts.front());
}

// Deeper and deeper until the stack runs out; the bound is never met.
volatile int never = -1;
int overflow(int depth) {
    volatile char frame[512] = {};
    frame[0] = static_cast<char>(depth);
    if (depth == never) return 0;
    return overflow(depth + 1) + frame[0];
}

// A crash is reported without an allocation (the heap may be what broke),
// on a stack of the handler's own (the program's may be the one that ran
// out), as one line, before the signal's default action.
TEST(CrashReportAllocationsDeathTest, NoneEvenOnAnOverflowedStack) {
    struct Case {
        const char* name;
        std::function<void()> crash;
    };
    const Case cases[] = {
        {"a fault", [] { std::raise(SIGSEGV); }},
        {"the stack overflowed", [] { std::exit(overflow(0)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                sdl_double::reset();
                sdl_double::state().hooks["SDL_CreateRenderer"] = [&c] {
                    parade_refuse_allocations();
                    c.crash();
                };
                parade::run_program();  // its standard error is the test's
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGSEGV),
            "^parade: thread 'main' ended by SIGSEGV \\(11\\) in start-up\n(qemu: [^\n]*\n)?$");
    }
}

}  // namespace
