// SPDX-License-Identifier: Zlib
#include <gtest/gtest.h>

#include "process/visible_drivers.hpp"

namespace {

using parade::DriverDefault;
using parade::SdlKind;

// A variable counts only where the SDL that runs reads it, and only when
// it holds something.
TEST(VisibleDrivers, SetUnlessTheRunningSdlReadsANamedDriver) {
    struct Case {
        const char* name;
        SdlKind kind;
        // Null stands for a variable that is not set, "" for one set to nothing; the rows expect
        // the same default for either.
        const char* videodriver;
        const char* video_driver;
        DriverDefault set;
    };
    const DriverDefault none{};
    const DriverDefault first{.sdl_videodriver = true};
    // Expected only in the rows over SDL 3, where neither variable names a driver; the plain SDL 2
    // rows expect at most sdl_videodriver.
    const DriverDefault both{.sdl_videodriver = true, .sdl_video_driver = true};
    // The kind decides which name counts: with "x11" in video_driver alone, SDL 2 still expects
    // first, while over SDL 3 a name in either variable is enough for none.
    const Case cases[] = {
        {"SDL 2, nothing named", SdlKind::sdl2, nullptr, nullptr, first},
        {"SDL 2, its name", SdlKind::sdl2, "wayland", nullptr, none},
        {"SDL 2, its name empty", SdlKind::sdl2, "", nullptr, first},
        {"SDL 2, SDL 3's name, which it does not read", SdlKind::sdl2, nullptr, "x11", first},
        {"SDL 2, both", SdlKind::sdl2, "x11", "wayland", none},
        {"over SDL 3, nothing named", SdlKind::sdl2_over_sdl3, nullptr, nullptr, both},
        {"over SDL 3, SDL 2's name", SdlKind::sdl2_over_sdl3, "x11", nullptr, none},
        {"over SDL 3, SDL 3's name", SdlKind::sdl2_over_sdl3, nullptr, "wayland", none},
        {"over SDL 3, both empty", SdlKind::sdl2_over_sdl3, "", "", both},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row,
        // each by its name.
        EXPECT_EQ(parade::driver_default(c.kind, c.videodriver, c.video_driver), c.set) << c.name;
    }
}

}  // namespace
