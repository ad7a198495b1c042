// SPDX-License-Identifier: Zlib
#include "display/video_driver.hpp"

#include <SDL_version.h>
#include <dirent.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "display/sdl3.hpp"
#include "display/video_driver_rule.hpp"
#include "display/wayland_screens.hpp"

namespace parade {
namespace {

// Steers SDL's choice of video driver, and how its window is sized and framed, through environment
// variables. The current values go to the rule functions, and setenv writes their verdict, so this
// has to happen before SDL reads them. The driver list is written first, because the later
// question of whether Wayland comes first reads that list back from the environment.
SdlKind running_sdl() { return LoadedSdl3() ? SdlKind::sdl2_over_sdl3 : SdlKind::sdl2; }

// Whether libdecor has a plugin to draw with: a shared object in the
// folder it loads them from (LIBDECOR_PLUGIN_DIR in place of its own).
bool libdecor_plugin_installed() {
    const char* named = std::getenv("LIBDECOR_PLUGIN_DIR");
    // An empty variable counts as unset, so the built-in folder is searched.
    const char* folder = named != nullptr && *named != '\0' ? named : PARADE_LIBDECOR_PLUGIN_DIR;
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(opendir(folder), closedir);
    if (!entries) return false;
    while (const dirent* entry = readdir(entries.get())) {
        if (std::string_view(entry->d_name).ends_with(".so")) return true;
    }
    return false;
}

// In a session that offers X11 and Wayland, whether the window is to be a
// Wayland one: asked of the compositor.
bool wayland_window_wanted() {
    if (!offers_x11_and_wayland(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                std::getenv("WAYLAND_SOCKET"))) {
        return false;
    }
    const WaylandScreens screens = look_at_the_wayland_screens();
    // Without a scaled screen the answer is already no, so the plugin folder is not searched.
    return wayland_suits_the_screen(screens.scaled, screens.decorates, screens.scaled && libdecor_plugin_installed());
}

}  // namespace

void allow_only_visible_video_drivers() {
    const DriverDefault set =
        driver_default(running_sdl(), std::getenv("SDL_VIDEODRIVER"), std::getenv("SDL_VIDEO_DRIVER"));
    // A driver the user named ends it here, before any connection to the compositor and with the
    // scale variable untouched.
    if (!set.sdl_videodriver && !set.sdl_video_driver) return;
    const std::string drivers(visible_video_drivers(wayland_window_wanted()));
    if (set.sdl_videodriver) setenv("SDL_VIDEODRIVER", drivers.c_str(), 1);
    if (set.sdl_video_driver) setenv("SDL_VIDEO_DRIVER", drivers.c_str(), 1);
    if (window_in_logical_pixels(running_sdl(), std::getenv("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY"))) {
        setenv("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "0", 1);
    }
}

bool sdl_tries_wayland_first() {
    return wayland_tried_first(
        drivers_read(running_sdl(), std::getenv("SDL_VIDEODRIVER"), std::getenv("SDL_VIDEO_DRIVER")),
        std::getenv("DISPLAY"));
}

void prefer_libdecor_where(bool compositor_decorates) {
    if (!compositor_decorates) return;
    SDL_version running{};
    SDL_GetVersion(&running);
    // With a plugin installed and the variable unset, 2.30.0 gets "1", while 2.32.0 is left alone.
    if (libdecor_keeps_the_size({running.major, running.minor, running.patch},
                                std::getenv("SDL_VIDEO_WAYLAND_PREFER_LIBDECOR"), libdecor_plugin_installed())) {
        setenv("SDL_VIDEO_WAYLAND_PREFER_LIBDECOR", "1", 1);
    }
}

}  // namespace parade
