// SPDX-License-Identifier: Zlib
#pragma once
// Before SDL starts, the displays looked at once, and what SDL is to be
// told of them (the rules are display/video_driver_rule.hpp's).

#include <string>

#include "display/video_driver_rule.hpp"
#include "display/wayland_look.hpp"

namespace parade {

struct DisplayPlan {
    // The video drivers SDL may try, in order, and the variables that
    // name them to the SDL that runs; none where the user named drivers.
    std::string drivers;
    DriverDefault variables;
    // Over SDL 3: the window sized in the screen's logical pixels.
    bool logical_pixels = false;
    // SDL told to frame the window with libdecor, which fixes its size.
    bool prefer_libdecor = false;
    // Where SDL reaches Wayland first: the look's connection, kept as the
    // sentinel of the compositor's loss while SDL starts.
    WaylandConnection sentinel;
};

// Inside the failure's reach. Where the session offers X11 as well, the
// compositor is looked at for a scaled screen, and any fault of it (none
// there, a hang-up, bytes that are not the protocol, quiet for the look's
// wait) leaves X11 first. Where SDL then reaches Wayland first, a
// compositor that hangs up, answers what is not the protocol or bytes that
// frame no message is reported as lost (SDL's start-up crashes or spins on
// it), and so is one without an input seat where the running SDL crashes
// without one (before 2.32); one that cannot be reached at all is SDL's
// to report.
DisplayPlan plan_the_displays();

// The plan told to SDL, in the variables it reads: the process's
// environment rewritten.
void tell_sdl(const DisplayPlan& plan);

}  // namespace parade
