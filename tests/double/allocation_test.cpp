// SPDX-License-Identifier: Zlib
// The frame loop allocates nothing once start-up is done: the global
// allocation functions of this test binary count, and the SDL double runs
// its loop functions quietly (no recording, no allocation).

#include <gtest/gtest.h>

#include "in_process.hpp"

long long parade_allocation_count();

namespace {

TEST(FrameLoopAllocations, NoneAfterStartUp) {
    sdl_double::reset();
    auto& s = sdl_double::state();
    s.quiet = true;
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

}  // namespace
