// SPDX-License-Identifier: Zlib
#pragma once
// A lost display (the X server gone, the window's client killed, the
// Wayland compositor gone) or a request the X display refuses would end
// the process inside the display library (status 1 and the library's own
// text), or pass for a quit request. The program reports it instead, in
// its usual diagnostic, and ends with the failure status at once: nothing
// can be released through a dead connection, so nothing tries.

struct SDL_Window;
struct wl_display;

namespace parade {

// Before SDL's first request to a display: the X library's handlers, which
// are the process's, whichever connection SDL later opens; and the X
// display's loss made ready for the crash handler.
void watch_x_display();

// From a signal handler, safe there: in start-up, a crash while the X
// server has hung up on the X library's connection (GL drivers fault on a
// connection lost under them) ends the program as the lost display
// (status 101). Returns otherwise.
void report_x_lost_in_start_up() noexcept;

// Before SDL starts, inside the failure's reach, where SDL will try
// Wayland first: a look at the compositor through a connection of our own.
// One that accepts and hangs up, or answers what is not the protocol, is
// reported as lost (SDL's Wayland start-up crashes on it); so is one
// without an input seat where the running SDL crashes without one (before
// 2.32). A compositor that cannot be reached at all is left to SDL, and
// so is one handed over as a descriptor (WAYLAND_SOCKET), which only one
// connection can take.
//
// The connection is then kept while the object lives, as a sentinel: a
// compositor that goes while SDL starts (on which SDL's start-up crashes
// or spins for ever) is reported as lost the moment the kernel says the
// connection has hung up (SIGIO), or when start-up crashes after it.
class WaylandLook {
public:
    WaylandLook();
    WaylandLook(const WaylandLook&) = delete;
    WaylandLook& operator=(const WaylandLook&) = delete;
    WaylandLook(WaylandLook&&) = delete;
    WaylandLook& operator=(WaylandLook&&) = delete;
    ~WaylandLook();

    // Whether the compositor offers to draw windows' decorations itself.
    bool compositor_decorates() const { return decorates_; }

private:
    wl_display* display_ = nullptr;
    bool decorates_ = false;
};

// From a signal handler, safe there: in start-up, a compositor whose
// sentinel connection has hung up ends the program as lost (status 101).
// Returns otherwise.
void report_wayland_lost_in_start_up() noexcept;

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
