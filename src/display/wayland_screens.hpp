// SPDX-License-Identifier: Zlib
#pragma once
// A look at the session's Wayland compositor's screens, before SDL starts,
// where the session offers X11 as well.

namespace parade {

struct WaylandScreens {
    bool scaled = false;     // an output of a scale above 1
    bool decorates = false;  // the compositor offers to draw windows' decorations itself
};

// A connection of the program's own for a moment: the registry, the
// outputs' scales, then closed. It never fails the program: a compositor
// that cannot be reached, hangs up, answers what is not the protocol or
// has not answered while quiet for `screen_look_wait` shows nothing
// scaled, and the
// session's X11 is taken as ever; libwayland's own complaints about it are
// kept off standard error meanwhile.
WaylandScreens look_at_the_wayland_screens();

}  // namespace parade
