// SPDX-License-Identifier: Zlib
#pragma once

namespace parade {

// Before SDL starts: unless the user names a video driver in a variable
// the SDL that runs reads, only the visible ones may be tried, X11 first,
// or Wayland first where the session's compositor has a scaled screen
// (display/video_driver_rule.hpp; it is looked at for that, a moment);
// and over SDL 3, the window sized in the screen's logical pixels there.
// Rewrites the process's environment.
void allow_only_visible_video_drivers();

// After that: whether SDL will reach Wayland before another driver can
// take the display.
bool sdl_tries_wayland_first();

// Before SDL starts, on a compositor that draws decorations itself: where
// the running SDL leaves a fixed-size window's size open to it, SDL is
// told to frame the window with libdecor, which fixes it, where a libdecor
// plugin is installed to draw the frame. Rewrites the process's
// environment.
void prefer_libdecor_where(bool compositor_decorates);

}  // namespace parade
