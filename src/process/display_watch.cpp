// SPDX-License-Identifier: Zlib
#include "process/display_watch.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/stat.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "diagnostic/text.hpp"
#include "media/fatal.hpp"
#include "process/video_driver.hpp"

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

constexpr const char* wayland_lost = "Lost the connection to the Wayland display";

// Whether a compositor is named where libwayland looks for one: asked
// before connecting, which otherwise writes its own complaint about a
// missing runtime folder (SDL's attempt writes it again).
bool wayland_display_named() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name != nullptr && *name != '\0') return true;
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir == nullptr || *runtime_dir == '\0') return false;
    struct stat st {};
    return stat((std::string(runtime_dir) + "/wayland-0").c_str(), &st) == 0;
}

struct Disconnect {
    void operator()(wl_display* display) const noexcept { wl_display_disconnect(display); }
};

extern "C" void on_global(void* data, wl_registry* /*unused*/, std::uint32_t /*unused*/, const char* interface,
                          std::uint32_t /*unused*/) {
    if (std::strcmp(interface, "wl_seat") == 0) *static_cast<bool*>(data) = true;
}

extern "C" void on_global_remove(void* /*unused*/, wl_registry* /*unused*/, std::uint32_t /*unused*/) {}

// The first SDL seen to start on a compositor without a seat.
bool sdl_copes_without_a_seat(SDL_version& running) {
    SDL_GetVersion(&running);
    return SDL_VERSIONNUM(running.major, running.minor, running.patch) >= SDL_VERSIONNUM(2, 32, 0);
}

}  // namespace

void look_at_wayland_display() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr || !wayland_display_named() || !sdl_tries_wayland_first()) return;
    const std::unique_ptr<wl_display, Disconnect> display(wl_display_connect(nullptr));
    if (!display) return;
    static const wl_registry_listener listener{on_global, on_global_remove};
    bool seat = false;
    bool answered = false;
    if (wl_registry* registry = wl_display_get_registry(display.get()); registry != nullptr) {
        wl_registry_add_listener(registry, &listener, &seat);
        answered = wl_display_roundtrip(display.get()) >= 0;
        wl_registry_destroy(registry);
    }
    if (!answered) fatal_exit(PlainMessage{wayland_lost});
    SDL_version running{};
    if (!seat && !sdl_copes_without_a_seat(running)) {
        fatal_exit(PlainMessage{"The Wayland display has no input seat, without which SDL " +
                                std::to_string(running.major) + "." + std::to_string(running.minor) + "." +
                                std::to_string(running.patch) + " cannot start"});
    }
}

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
        fatal_exit_at_once(PlainMessage{wayland_lost});
    }
}

}  // namespace parade
