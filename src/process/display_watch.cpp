// SPDX-License-Identifier: Zlib
#include "process/display_watch.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <wayland-client-core.h>

#include <array>
#include <string>

#include "diagnostic/text.hpp"
#include "media/fatal.hpp"

namespace parade {
namespace {

// Read by the X library's handlers, which take no context.
bool left_to_sdl = false;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// A text of the X library's, quoted and escaped; left out when it is not
// UTF-8.
std::string quoted(const char* text) {
    if (text == nullptr || find_utf8_fault(text)) return {};
    return " " + printed_text(text);
}

int on_lost_connection(Display* display) {
    fatal_exit_at_once(PlainMessage{"Lost the connection to the X display" + quoted(XDisplayString(display))});
}

int on_refused_request(Display* display, XErrorEvent* event) {
    if (left_to_sdl) return 0;
    std::array<char, 256> text{};
    XGetErrorText(display, event->error_code, text.data(), static_cast<int>(text.size()));
    fatal_exit_at_once(PlainMessage{"The X display refused request " + std::to_string(event->request_code) +
                                    "." + std::to_string(event->minor_code) + ":" + quoted(text.data())});
}

}  // namespace

void watch_x_display() {
    XSetErrorHandler(on_refused_request);
    XSetIOErrorHandler(on_lost_connection);
}

XRefusalsLeftToSdl::XRefusalsLeftToSdl() { left_to_sdl = true; }

XRefusalsLeftToSdl::~XRefusalsLeftToSdl() { left_to_sdl = false; }

WaylandWatch::WaylandWatch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND) {
        display_ = info.info.wl.display;
    }
}

void WaylandWatch::check() const {
    if (display_ == nullptr) return;
    pollfd connection{wl_display_get_fd(display_), POLLRDHUP, 0};
    const bool hung_up = poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
    if (hung_up || wl_display_get_error(display_) != 0) {
        fatal_exit_at_once(PlainMessage{"Lost the connection to the Wayland display"});
    }
}

}  // namespace parade
