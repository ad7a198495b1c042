// SPDX-License-Identifier: Zlib
// The frame loop allocates nothing once start-up is done: the global
// allocation functions of this test binary count, and the SDL double runs
// its loop functions quietly (no recording, no allocation).

#include <gtest/gtest.h>

#include "harness.hpp"

long long parade_allocation_count();

namespace {

TEST(FrameLoopAllocations, NoneAfterStartUp) {
    fake::reset();
    auto& s = fake::state();
    s.quiet = true;
    s.quiet_frames = 40;
    s.allocation_count = &parade_allocation_count;
    s.allocations_at_frame_start.reserve(64);
    const fake::Run run = fake::run_program();
    EXPECT_EQ(run.status, 0);
    const auto& counts = fake::state().allocations_at_frame_start;
    ASSERT_EQ(counts.size(), 40U);
    // Start-up allocates (records, names); from the first frame on, nothing.
    EXPECT_GT(counts.front(), 0);
    EXPECT_EQ(counts.back(), counts.front());
}

}  // namespace
