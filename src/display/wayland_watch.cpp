// SPDX-License-Identifier: Zlib
#include "display/wayland_watch.hpp"

#include <SDL_syswm.h>
#include <wayland-client-core.h>

#include "display/losses.hpp"
#include "signals/display_losses.hpp"

namespace parade {

// Borrows the window's Wayland display from SDL for check() to test; on any other video system it
// stays null and check() does nothing.
WaylandWatch::WaylandWatch(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL needs the caller's version set before it fills in the rest.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND) {
        display_ = info.info.wl.display;
    }
}

void WaylandWatch::check() const {
    if (display_ == nullptr) return;
    if (hung_up(wl_display_get_fd(display_)) || wl_display_get_error(display_) != 0) {
        end_on_lost_wayland();
    }
}

}  // namespace parade
