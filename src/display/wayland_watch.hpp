// SPDX-License-Identifier: Zlib
#pragma once
// The frame loop's watch on the window's Wayland connection.

struct SDL_Window;
struct wl_display;

namespace parade {

// The Wayland connection of the window, when SDL put it on one (asked of
// SDL once, when the frame loop begins). A compositor that is gone is
// reported before SDL is asked for events again: libraries under SDL may
// spin for ever on a dead connection. SDL also turns a broken connection
// into a quit request, which is checked the same way.
class WaylandWatch {
public:
    explicit WaylandWatch(SDL_Window* window);
    // Ends the program, reporting the loss, when the connection has failed
    // or the compositor has hung up.
    void check() const;

private:
    wl_display* display_ = nullptr;
};

}  // namespace parade
