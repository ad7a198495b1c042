// SPDX-License-Identifier: Zlib
#pragma once
// The program's own look at the Wayland compositor, before SDL starts,
// where SDL will try Wayland first.

#include <memory>

struct wl_display;

namespace parade {

struct Disconnect {
    void operator()(wl_display* display) const noexcept;
};
using WaylandConnection = std::unique_ptr<wl_display, Disconnect>;

// What the look found: its connection, kept open, and whether the
// compositor offers to draw windows' decorations itself.
struct Compositor {
    WaylandConnection connection;
    bool decorates = false;
};

// Inside the failure's reach: a connection of the program's own, asked for
// the registry. A compositor that hangs up, answers what is not the
// protocol or bytes that frame no message, is reported as lost (SDL's
// Wayland start-up crashes or spins on it); so is one without an input
// seat where the running SDL crashes without one (before 2.32). A
// compositor that cannot be reached at all is left to SDL, and so is one
// handed over as a descriptor (WAYLAND_SOCKET), which only one connection
// can take: no connection then.
Compositor probe_the_compositor();

}  // namespace parade
