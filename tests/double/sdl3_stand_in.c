/* SPDX-License-Identifier: Zlib */
/* A library that answers to SDL 3's name (its soname is libSDL3.so.0), for
 * the tests that the program finds SDL 3 loaded the way it asks, and what
 * it asks of it: the video driver that runs (none until a test names one)
 * and, on Wayland, SDL 3's connection to the compositor, a stand-in. */
#include <stddef.h>
#include <string.h>

int sdl3_stand_in(void) { return 3; }

static const char* driver;
static int display_stand_in;

void sdl3_stand_in_runs_on(const char* name) { driver = name; }

const char* SDL_GetCurrentVideoDriver(void) { return driver; }

unsigned SDL_GetGlobalProperties(void) { return 1; }

void* SDL_GetPointerProperty(unsigned properties, const char* name, void* default_value) {
    if (properties == 1 && driver != NULL && strcmp(driver, "wayland") == 0 &&
        strcmp(name, "SDL.video.wayland.wl_display") == 0) {
        return &display_stand_in;
    }
    return default_value;
}
