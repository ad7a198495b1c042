// SPDX-License-Identifier: Zlib
#include "display/wayland_sentinel.hpp"

#include <wayland-client-core.h>

#include <utility>

#include "display/losses.hpp"
#include "signals/display_losses.hpp"

namespace parade {

// Takes over the look's connection, if there is one, and has its hang-up reported from here until
// the destructor.
WaylandSentinel::WaylandSentinel(WaylandConnection connection) : connection_(std::move(connection)) {
    if (!connection_) return;
    const int fd = wl_display_get_fd(connection_.get());
    report_hang_up_of(fd, lost_wayland_report());
    // Gone before the kernel was asked to tell.
    if (hung_up(fd)) {
        // Stopped first, so that the hang-up is not also reported while the next call ends the
        // program.
        stop_reporting_hang_up();
        fail_on_lost_wayland();
    }
}

WaylandSentinel::~WaylandSentinel() {
    if (connection_) stop_reporting_hang_up();
}

}  // namespace parade
