// SPDX-License-Identifier: Zlib
#include "display/x_watch.hpp"

#include <X11/Xlib.h>

#include <array>
#include <cstdlib>
#include <string>

#include "diagnostic/fatal.hpp"
#include "display/losses.hpp"
#include "display/x_refusals.hpp"
#include "display/x_server_address.hpp"
#include "signals/display_losses.hpp"
#include "tunables.hpp"

namespace parade {
namespace {

int on_lost_connection(Display* display) { fatal_exit_at_once(PlainMessage{x_lost(XDisplayString(display))}); }

// The X library's callback, inside an X call SDL makes. A refusal that
// is the server's way out (Xwayland whose compositor has gone) is the
// loss.
int on_refused_request(Display* display, XErrorEvent* event) {
    if (x_refusals_left_to_sdl()) return 0;
    if (hung_up(XConnectionNumber(display), refusal_or_loss_wait)) on_lost_connection(display);
    std::array<char, 256> text{};
    XGetErrorText(display, event->error_code, text.data(), static_cast<int>(text.size()));
    fatal_exit_at_once(PlainMessage{"The X display refused request " + std::to_string(event->request_code) +
                                    "." + std::to_string(event->minor_code) + ":" + quoted(text.data())});
}

// The crash handler knows the X library's connection among the
// descriptors by its peer: where the server of `display_name` listens.
void report_crashes_on_lost_x_server(const char* display_name) {
    if (display_name == nullptr || *display_name == '\0') return;
    const XServerAddress server = x_server_address(display_name);
    if (server.kind == XServerAddress::Kind::none) return;
    const bool local = server.kind == XServerAddress::Kind::local;
    report_crash_on_lost_peer(
        diagnostic_without_backtrace(PlainMessage{x_lost(display_name)}, std::source_location::current()),
        local ? "/tmp/.X11-unix/X" + std::to_string(server.number) : "", server.tcp_port());
}

}  // namespace

void watch_x_display() {
    XSetErrorHandler(on_refused_request);
    XSetIOErrorHandler(on_lost_connection);
    report_crashes_on_lost_x_server(std::getenv("DISPLAY"));
}

}  // namespace parade
