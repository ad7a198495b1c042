// SPDX-License-Identifier: Zlib
#include <gtest/gtest.h>

#include <string>

#include "display/video_driver_rule.hpp"

namespace {

using parade::DriverDefault;
using parade::SdlKind;

// A variable counts only where the SDL that runs reads it, and only when
// it holds something.
TEST(VisibleDrivers, SetUnlessTheRunningSdlReadsANamedDriver) {
    struct Case {
        const char* name;
        SdlKind kind;
        const char* videodriver;
        const char* video_driver;
        DriverDefault set;
    };
    const DriverDefault none{};
    const DriverDefault first{.sdl_videodriver = true};
    const DriverDefault both{.sdl_videodriver = true, .sdl_video_driver = true};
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
        EXPECT_EQ(parade::driver_default(c.kind, c.videodriver, c.video_driver), c.set) << c.name;
    }
}

TEST(VisibleDrivers, TheListTheRunningSdlGoesBy) {
    EXPECT_STREQ(parade::drivers_read(SdlKind::sdl2, "x11", "wayland"), "x11");
    EXPECT_STREQ(parade::drivers_read(SdlKind::sdl2, "", "wayland"), nullptr);
    EXPECT_STREQ(parade::drivers_read(SdlKind::sdl2_over_sdl3, "x11", "wayland"), "wayland");
    EXPECT_STREQ(parade::drivers_read(SdlKind::sdl2_over_sdl3, "x11", ""), "x11");
    EXPECT_STREQ(parade::drivers_read(SdlKind::sdl2_over_sdl3, nullptr, nullptr), nullptr);
}

// Wayland is looked at before SDL starts only where SDL reaches it before
// another driver can take the display.
TEST(VisibleDrivers, WhetherWaylandIsTriedFirst) {
    struct Case {
        const char* drivers;
        const char* x_display;
        bool first;
    };
    const Case cases[] = {
        {"x11,wayland", nullptr, true},  {"x11,wayland", "", true},     {"x11,wayland", ":0", false},
        {"wayland", ":0", true},         {"WAYLAND,x11", ":0", true},   {"X11,Wayland", nullptr, true},
        {",,x11,,wayland", nullptr, true}, {"x11", nullptr, false},     {"offscreen,wayland", nullptr, false},
        {"waylandx", nullptr, false},    {"", nullptr, false},          {nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parade::wayland_tried_first(c.drivers, c.x_display), c.first)
            << (c.drivers != nullptr ? c.drivers : "null") << " " << (c.x_display != nullptr ? c.x_display : "null");
    }
}

// The screens' look is for a session with both: each variable naming
// one, no connection handed over.
TEST(VisibleDrivers, ASessionOffersBothByItsVariables) {
    struct Case {
        const char* display;
        const char* wayland_display;
        const char* wayland_socket;
        bool both;
    };
    const Case cases[] = {
        {":0", "wayland-0", nullptr, true},  {":0", "", nullptr, false},        {":0", nullptr, nullptr, false},
        {"", "wayland-0", nullptr, false},   {nullptr, "wayland-0", nullptr, false},
        {":0", "wayland-0", "5", false},     {":0", "wayland-0", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parade::offers_x11_and_wayland(c.display, c.wayland_display, c.wayland_socket), c.both)
            << (c.display != nullptr ? c.display : "null") << " "
            << (c.wayland_display != nullptr ? c.wayland_display : "null") << " "
            << (c.wayland_socket != nullptr ? c.wayland_socket : "null");
    }
}

// Wayland first only on a scaled screen, and only where the window gets a
// title bar: from the compositor or from a plugin.
TEST(VisibleDrivers, WaylandFirstOnAScaledScreenWithATitleBar) {
    struct Case {
        bool scaled, decorates, plugin, wayland;
    };
    const Case cases[] = {
        {true, true, true, true},    {true, true, false, true},    {true, false, true, true},
        {true, false, false, false}, {false, true, true, false},   {false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parade::wayland_suits_the_screen(c.scaled, c.decorates, c.plugin), c.wayland)
            << c.scaled << c.decorates << c.plugin;
    }
    // Over SDL 3, unless the user has said, the window in logical pixels.
    EXPECT_TRUE(parade::window_in_logical_pixels(SdlKind::sdl2_over_sdl3, nullptr));
    EXPECT_FALSE(parade::window_in_logical_pixels(SdlKind::sdl2_over_sdl3, "1"));
    EXPECT_FALSE(parade::window_in_logical_pixels(SdlKind::sdl2_over_sdl3, ""));
    EXPECT_FALSE(parade::window_in_logical_pixels(SdlKind::sdl2, nullptr));
    EXPECT_EQ(parade::visible_video_drivers(true), "wayland,x11");
    EXPECT_EQ(parade::visible_video_drivers(false), "x11,wayland");
}

}  // namespace

// Before 2.32, SDL leaves a fixed-size window's size open on the
// decorating compositor's path: libdecor then frames it, unless the user
// has said either way.
TEST(LibdecorFrame, PreferredWhereTheRunningSdlLeavesTheSizeOpen) {
    struct Case {
        parade::SdlVersion running;
        const char* variable;
        bool plugin;
        bool preferred;
    };
    const Case cases[] = {
        {{2, 26, 5}, nullptr, true, true},   {{2, 30, 12}, nullptr, true, true}, {{2, 32, 0}, nullptr, true, false},
        {{2, 32, 74}, nullptr, true, false}, {{3, 0, 0}, nullptr, true, false},  {{2, 26, 5}, "0", true, false},
        {{2, 26, 5}, "", true, false},       {{2, 26, 5}, "1", true, false},
        {{2, 26, 5}, nullptr, false, false},  // nothing to draw with: libdecor would say so
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.running.major) + "." + std::to_string(c.running.minor) + "." +
                     std::to_string(c.running.patch) + (c.variable ? std::string(" set to '") + c.variable + "'" : "") +
                     (c.plugin ? "" : ", no plugin"));
        EXPECT_EQ(parade::libdecor_keeps_the_size(c.running, c.variable, c.plugin), c.preferred);
    }
}
