// SPDX-License-Identifier: Zlib
#include "process/visible_drivers.hpp"

namespace parade {
namespace {

bool names_a_driver(const char* value) { return value != nullptr && *value != '\0'; }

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

}  // namespace parade
