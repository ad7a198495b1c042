// SPDX-License-Identifier: Zlib
#include "display/display_plan.hpp"

#include <SDL_version.h>
#include <dirent.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostic/fatal.hpp"
#include "display/losses.hpp"
#include "display/sdl3.hpp"
#include "project_values.hpp"

namespace parade {
namespace {

// Settles, before SDL starts, which video drivers it may try and how its window is to be set up,
// then passes that on through environment variables. plan_the_displays reads the environment,
// looks at the compositor at most once and fills a DisplayPlan; tell_sdl then writes the plan out,
// so it has to run before SDL reads those variables. The look's connection moves into the plan
// only where Wayland comes first.
SdlKind running_sdl() { return LoadedSdl3() ? SdlKind::sdl2_over_sdl3 : SdlKind::sdl2; }

// Asks the library loaded at run time, since the header's version macros only tell what the
// program was compiled against.
SdlVersion running_version() {
    SDL_version running{};
    SDL_GetVersion(&running);
    return {running.major, running.minor, running.patch};
}

// Whether libdecor has a plugin to draw with: a shared object in the
// folder it loads them from (LIBDECOR_PLUGIN_DIR in place of its own).
bool libdecor_plugin_installed() {
    const char* named = std::getenv("LIBDECOR_PLUGIN_DIR");
    // A variable set to the empty string counts as unset.
    const char* folder = named != nullptr && *named != '\0' ? named : libdecor_plugin_dir;
    // The deleter closes the folder on every return, and is not called when opendir gave null.
    const std::unique_ptr<DIR, int (*)(DIR*)> entries(opendir(folder), closedir);
    if (!entries) return false;
    while (const dirent* entry = readdir(entries.get())) {
        if (std::string_view(entry->d_name).ends_with(".so")) return true;
    }
    return false;
}

// Where SDL reaches Wayland first: the compositor as SDL may start on it.
void require_a_usable_compositor(const WaylandLook& look) {
    // Comes before the seat test, so that a compositor that gave no answer is reported as lost and
    // not as lacking a seat.
    if (!look.answered) fail_on_lost_wayland();
    if (look.seat) return;
    const SdlVersion running = running_version();
    if (running >= sdl_2_32) return;
    fatal_exit(PlainMessage{"The Wayland display has no input seat, without which SDL " +
                            std::to_string(running.major) + "." + std::to_string(running.minor) + "." +
                            std::to_string(running.patch) + " cannot start"});
}

}  // namespace

DisplayPlan plan_the_displays() {
    const SdlKind kind = running_sdl();
    const char* const x_display = std::getenv("DISPLAY");
    DisplayPlan plan;
    plan.variables = driver_default(kind, std::getenv("SDL_VIDEODRIVER"), std::getenv("SDL_VIDEO_DRIVER"));
    // False when neither variable is to be set; the drivers are then the user's choice and the
    // plan leaves them alone.
    const bool ours = plan.variables.sdl_videodriver || plan.variables.sdl_video_driver;
    plan.logical_pixels = ours && window_in_logical_pixels(kind, std::getenv("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY"));
    const bool x11_stands_in =
        ours && offers_x11_and_wayland(x_display, std::getenv("WAYLAND_DISPLAY"), std::getenv("WAYLAND_SOCKET"));
    WaylandLook look;
    bool wayland_window = false;
    if (x11_stands_in) {
        look = look_at_the_compositor(Patience::while_it_gets_on);
        // The plugin folder is read only for a scaled screen; otherwise the short circuit passes
        // false.
        wayland_window = look.answered && wayland_suits_the_screen(look.scaled, look.decorates,
                                                                   look.scaled && libdecor_plugin_installed());
    }
    if (ours) plan.drivers = visible_video_drivers(wayland_window);
    const bool wayland_first = wayland_tried_first(
        ours ? plan.drivers.c_str() : drivers_read(kind, std::getenv("SDL_VIDEODRIVER"), std::getenv("SDL_VIDEO_DRIVER")),
        x_display);
    // Taken only if the look above was not, so the compositor is never looked at twice.
    if (wayland_first && !x11_stands_in) look = look_at_the_compositor(Patience::for_ever);
    // X11 first: the look's connection goes before SDL starts.
    if (!wayland_first || !look.connection) return plan;
    require_a_usable_compositor(look);
    plan.prefer_libdecor =
        look.decorates && libdecor_keeps_the_size(running_version(), std::getenv("SDL_VIDEO_WAYLAND_PREFER_LIBDECOR"),
                                                  libdecor_plugin_installed());
    // Moved last, once nothing more is read from the look; the plan owns the connection from here.
    plan.sentinel = std::move(look.connection);
    return plan;
}

void tell_sdl(const DisplayPlan& plan) {
    // The final 1 replaces a value already set. setenv copies the text, so the plan need not
    // outlive this call.
    if (plan.variables.sdl_videodriver) setenv("SDL_VIDEODRIVER", plan.drivers.c_str(), 1);
    if (plan.variables.sdl_video_driver) setenv("SDL_VIDEO_DRIVER", plan.drivers.c_str(), 1);
    if (plan.logical_pixels) setenv("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY", "0", 1);
    if (plan.prefer_libdecor) setenv("SDL_VIDEO_WAYLAND_PREFER_LIBDECOR", "1", 1);
}

}  // namespace parade
