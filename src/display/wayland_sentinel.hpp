// SPDX-License-Identifier: Zlib
#pragma once
// The look's connection kept while SDL starts and plays, as a sentinel: a
// compositor that goes while SDL starts (on which SDL's start-up crashes
// or spins for ever) is reported as lost the moment the kernel says the
// connection has hung up (SIGIO), or when start-up crashes after it.

#include "display/wayland_look.hpp"

namespace parade {

class WaylandSentinel {
public:
    // Ends the program with the loss when the compositor is already gone.
    explicit WaylandSentinel(WaylandConnection connection);
    WaylandSentinel(const WaylandSentinel&) = delete;
    WaylandSentinel& operator=(const WaylandSentinel&) = delete;
    WaylandSentinel(WaylandSentinel&&) = delete;
    WaylandSentinel& operator=(WaylandSentinel&&) = delete;
    ~WaylandSentinel();

private:
    WaylandConnection connection_;
};

}  // namespace parade
