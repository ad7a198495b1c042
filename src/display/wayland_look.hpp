// SPDX-License-Identifier: Zlib
#pragma once
// The program's own look at the Wayland compositor before SDL starts: one
// connection, asked for its registry and its outputs' scales.

#include <memory>

struct wl_display;

namespace parade {

struct Disconnect {
    void operator()(wl_display* display) const noexcept;
};
using WaylandConnection = std::unique_ptr<wl_display, Disconnect>;

// How long the compositor's first answer is waited for.
enum class Patience {
    // Where X11 stands in: while the compositor gets on (on a processor
    // or waiting for one) up to `screen_look_bound`; one quiet for
    // `screen_look_wait` has not answered (tunables.hpp).
    while_it_gets_on,
    // Where Wayland is the only way: as long as SDL itself would wait.
    for_ever,
};

struct WaylandLook {
    WaylandConnection connection;  // null: nothing to connect to
    // Its first bytes frame a message (display/wayland_frames.hpp), in
    // time, and the round trips went through.
    bool answered = false;
    bool seat = false;
    bool decorates = false;  // it offers to draw windows' decorations itself
    bool scaled = false;     // an output of a scale above 1
};

// A connection where one can be made: not where a descriptor is handed
// over (WAYLAND_SOCKET), which only SDL's connection can take, nor where
// no compositor is named and none is at the runtime folder's wayland-0
// (libwayland would complain of the folder, and SDL again). libwayland's
// complaints about a compositor that breaks the protocol are kept off
// standard error meanwhile.
WaylandLook look_at_the_compositor(Patience patience);

}  // namespace parade
