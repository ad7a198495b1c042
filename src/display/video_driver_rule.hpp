// SPDX-License-Identifier: Zlib
#pragma once
// Which video drivers SDL may try, free of SDL calls.
//
// Unless the user names a video driver, SDL may only pick one that puts
// the window on a screen someone sees: never its offscreen or dummy
// drivers, which would play where nobody can see or stop it. Without a
// display the video subsystem then fails. KMSDRM is left out too: started
// from a remote shell it would take over the local console.

#include <string_view>

namespace parade {

// The drivers SDL may try, in its own order (X11 first, so that a session
// with both gets the window in the middle of the screen), or Wayland first.
constexpr std::string_view visible_video_drivers(bool wayland_first) {
    return wayland_first ? "wayland,x11" : "x11,wayland";
}

// Whether a session offers both X11 and Wayland, by its variables (null
// when unset): DISPLAY and WAYLAND_DISPLAY each naming one, and no
// compositor's connection handed over in WAYLAND_SOCKET, which only SDL's
// may take.
bool offers_x11_and_wayland(const char* display, const char* wayland_display, const char* wayland_socket);

// Whether such a session's window is to be a Wayland one: where the
// compositor has a screen scaled above 1, its X11 clients may be drawn at
// the screen's own pixels (GNOME's default, KDE's where X11 programs
// scale themselves), the window then half the size of every other; a
// Wayland window is the size the others are. Only where the window gets
// a title bar there: drawn by the compositor, or by a libdecor plugin.
constexpr bool wayland_suits_the_screen(bool scaled, bool compositor_decorates, bool plugin_to_draw) {
    return scaled && (compositor_decorates || plugin_to_draw);
}

// The SDL that runs: SDL 2 itself reads SDL_VIDEODRIVER alone; the
// compatibility layer over SDL 3 reads SDL_VIDEO_DRIVER, SDL 3's name, as
// well.
enum class SdlKind { sdl2, sdl2_over_sdl3 };

// The variables to set to the visible drivers.
struct DriverDefault {
    bool sdl_videodriver = false;   // SDL_VIDEODRIVER
    bool sdl_video_driver = false;  // SDL_VIDEO_DRIVER
    bool operator==(const DriverDefault&) const = default;
};

// `sdl_videodriver` and `sdl_video_driver` are the variables' values (null
// when unset). A driver is named by a variable that the SDL which runs
// reads and that holds something: SDL takes an empty value for no choice,
// and so does the program.
DriverDefault driver_default(SdlKind kind, const char* sdl_videodriver, const char* sdl_video_driver);

// The list of drivers the running SDL goes by (null when none is named):
// SDL 2 reads SDL_VIDEODRIVER; SDL 3 its own name first.
const char* drivers_read(SdlKind kind, const char* sdl_videodriver, const char* sdl_video_driver);

// Whether SDL, going by `drivers` (a comma-separated list, names in any
// case), reaches Wayland before any other driver can take the display:
// X11 is passed over only when no X display is named.
bool wayland_tried_first(const char* drivers, const char* x_display);

// Whether SDL is to be told to size a window that asks for no high pixel
// density in the screen's logical pixels on Wayland, as SDL 2 itself does
// and as every other window is: the compatibility layer over SDL 3 sets
// SDL 3's SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY, which draws it at the
// screen's own pixels instead, half the size on a screen scaled 2x.
// `scale_to_display` is the variable (null when unset): the user's choice
// stands, as a variable wins over the layer's own setting.
constexpr bool window_in_logical_pixels(SdlKind kind, const char* scale_to_display) {
    return kind == SdlKind::sdl2_over_sdl3 && scale_to_display == nullptr;
}

struct SdlVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    auto operator<=>(const SdlVersion&) const = default;
};

// The first SDL that starts on a compositor without a seat, and that tells
// the compositor a window's size is fixed on the decorations' own path.
inline constexpr SdlVersion sdl_2_32{2, 32, 0};

// Whether SDL is to be told to frame the window with libdecor on a
// compositor that offers to draw the decorations itself (xdg-decoration):
// on that path SDL before 2.32 does not tell the compositor that the
// window's size is fixed, and a tiling compositor (or a maximise button)
// makes it larger, the scene left in a corner; on libdecor's path, the one
// taken on every other compositor, SDL fixes it. `prefer_libdecor` is the
// variable SDL reads for it (null when unset): the user's choice stands.
// Only where a libdecor plugin is installed (`plugin_to_draw`): without
// one, libdecor says so on standard error in every run, and a normal run
// writes nothing.
bool libdecor_keeps_the_size(SdlVersion running, const char* prefer_libdecor, bool plugin_to_draw);

}  // namespace parade
