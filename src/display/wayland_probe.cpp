// SPDX-License-Identifier: Zlib
#include "display/wayland_probe.hpp"

#include <SDL_version.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "diagnostic/fatal.hpp"
#include "display/losses.hpp"
#include "display/video_driver.hpp"
#include "display/video_driver_rule.hpp"
#include "display/wayland_frames.hpp"

namespace parade {
namespace {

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

// What the look learns of the compositor's globals.
struct Globals {
    bool seat = false;
    bool decorations = false;  // it draws windows' decorations itself
};

extern "C" void on_global(void* data, wl_registry* /*unused*/, std::uint32_t /*unused*/, const char* interface,
                          std::uint32_t /*unused*/) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, "wl_seat") == 0) globals->seat = true;
    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) globals->decorations = true;
}

extern "C" void on_global_remove(void* /*unused*/, wl_registry* /*unused*/, std::uint32_t /*unused*/) {}

// Whether the first bytes the compositor sends on `fd` frame a message
// (display/wayland_frames.hpp). Waits for the header; a hang-up before it
// is left to libwayland to find.
bool answers_in_frames(int fd) {
    if (fd < 0) return true;
    std::array<std::uint32_t, 2> header{};
    ssize_t got = 0;
    while ((got = recv(fd, header.data(), sizeof header, MSG_PEEK | MSG_WAITALL)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof header)) return true;
    return frames_a_message(header);
}

// The first SDL seen to start on a compositor without a seat.
bool sdl_copes_without_a_seat(SDL_version& running) {
    SDL_GetVersion(&running);
    return SdlVersion{running.major, running.minor, running.patch} >= sdl_2_32;
}

}  // namespace

void Disconnect::operator()(wl_display* display) const noexcept { wl_display_disconnect(display); }

Compositor probe_the_compositor() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr || !wayland_display_named() || !sdl_tries_wayland_first()) return {};
    WaylandConnection display(wl_display_connect(nullptr));
    if (!display) return {};
    static const wl_registry_listener listener{on_global, on_global_remove};
    Globals globals;
    bool answered = false;
    if (wl_registry* registry = wl_display_get_registry(display.get()); registry != nullptr) {
        wl_registry_add_listener(registry, &listener, &globals);
        answered = wl_display_flush(display.get()) >= 0 && answers_in_frames(wl_display_get_fd(display.get())) &&
                   wl_display_roundtrip(display.get()) >= 0;
        wl_registry_destroy(registry);
    }
    if (!answered) fail_on_lost_wayland();
    SDL_version running{};
    if (!globals.seat && !sdl_copes_without_a_seat(running)) {
        fatal_exit(PlainMessage{"The Wayland display has no input seat, without which SDL " +
                                std::to_string(running.major) + "." + std::to_string(running.minor) + "." +
                                std::to_string(running.patch) + " cannot start"});
    }
    return {std::move(display), globals.decorations};
}

}  // namespace parade
