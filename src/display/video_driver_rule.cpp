// SPDX-License-Identifier: Zlib
#include "display/video_driver_rule.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace parade {
namespace {

// Turns the values of environment variables into decisions about drivers and decorations, without
// reading the environment or calling SDL itself. A null value and an empty one both name no
// driver. Variables tested against null alone differ: there, even an empty value counts as set.
bool names_a_driver(const char* value) { return value != nullptr && *value != '\0'; }

bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // tolower is undefined for negative values other than EOF, which a plain char may hold,
        // hence the casts.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

DriverDefault driver_default(SdlKind kind, const char* sdl_videodriver, const char* sdl_video_driver) {
    if (kind == SdlKind::sdl2) {
        // SDL_VIDEO_DRIVER means nothing to it, and is left as it is.
        if (names_a_driver(sdl_videodriver)) return {};
        return {.sdl_videodriver = true};
    }
    if (names_a_driver(sdl_videodriver) || names_a_driver(sdl_video_driver)) return {};
    return {.sdl_videodriver = true, .sdl_video_driver = true};
}

bool offers_x11_and_wayland(const char* display, const char* wayland_display, const char* wayland_socket) {
    return names_a_driver(display) && names_a_driver(wayland_display) && wayland_socket == nullptr;
}

bool libdecor_keeps_the_size(SdlVersion running, const char* prefer_libdecor, bool plugin_to_draw) {
    // Versions compare by major, then minor, then patch, so 2.30.11 comes before 2.32.0.
    return plugin_to_draw && prefer_libdecor == nullptr && running < sdl_2_32;
}

const char* drivers_read(SdlKind kind, const char* sdl_videodriver, const char* sdl_video_driver) {
    if (kind == SdlKind::sdl2_over_sdl3 && names_a_driver(sdl_video_driver)) return sdl_video_driver;
    return names_a_driver(sdl_videodriver) ? sdl_videodriver : nullptr;
}

bool wayland_tried_first(const char* drivers, const char* x_display) {
    if (drivers == nullptr) return false;
    std::string_view rest(drivers);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view name = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        // With "x11,wayland" and no X display, x11 is skipped and wayland gives true; with DISPLAY
        // set, x11 decides and gives false.
        if (name.empty() || (same_name(name, "x11") && !names_a_driver(x_display))) continue;
        // The first name not skipped settles it, so "kmsdrm,wayland" gives false.
        return same_name(name, "wayland");
    }
    return false;
}

}  // namespace parade
