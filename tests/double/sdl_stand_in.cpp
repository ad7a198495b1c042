// SPDX-License-Identifier: Zlib
// The SDL and SDL_image stand-ins but the frame loop's (frames.cpp,
// quiet_frames.cpp): each call recorded, and failing where a test asks.

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_syswm.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "stand_in.hpp"

using sdl_double::fails;
using sdl_double::hex;
using sdl_double::label;
using sdl_double::record;
using sdl_double::state;

extern "C" {

int SDL_Init(Uint32 flags) {
    record("SDL_Init(" + hex(flags) + ")");
    return fails("SDL_Init") ? -1 : 0;
}

void SDL_Quit(void) { record("SDL_Quit()"); }

int SDL_InitSubSystem(Uint32 flags) {
    record("SDL_InitSubSystem(" + hex(flags) + ")");
    // The flags are part of the failure key, so a test can fail one subsystem and let the others
    // start; each set of flags has its own count.
    return fails("SDL_InitSubSystem(" + hex(flags) + ")") ? -1 : 0;
}

void SDL_QuitSubSystem(Uint32 flags) { record("SDL_QuitSubSystem(" + hex(flags) + ")"); }

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    // The position is shown in hex because SDL's special positions are bit patterns:
    // SDL_WINDOWPOS_CENTERED reads as 0x2fff0000.
    record("SDL_CreateWindow(\"" + std::string(title) + "\", " + hex(static_cast<Uint32>(x)) + ", " +
           hex(static_cast<Uint32>(y)) + ", " + std::to_string(w) + ", " + std::to_string(h) + ", " +
           hex(flags) + ")");
    if (fails("SDL_CreateWindow")) return nullptr;
    // The label given here is what later calls print, as in SDL_DestroyWindow(window).
    return sdl_double::new_handle<SDL_Window>("window");
}

Uint32 SDL_GetWindowPixelFormat(SDL_Window* window) {
    record("SDL_GetWindowPixelFormat(" + label(window) + ")");
    // Counted by hand, as this call does not go through fails(); the count selects which of the
    // test's formats is reported.
    const int n = ++state().counts["SDL_GetWindowPixelFormat"];
    return sdl_double::pick(state().pixel_formats, n);
}

// Only records. The handle stays in handles(), so its label can still be found afterwards.
void SDL_DestroyWindow(SDL_Window* window) { record("SDL_DestroyWindow(" + label(window) + ")"); }

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
    record("SDL_CreateRenderer(" + label(window) + ", " + std::to_string(index) + ", " + hex(flags) + ")");
    if (fails("SDL_CreateRenderer")) return nullptr;
    return sdl_double::new_handle<SDL_Renderer>("renderer");
}

int SDL_GetRendererInfo(SDL_Renderer* renderer, SDL_RendererInfo* info) {
    record("SDL_GetRendererInfo(" + label(renderer) + ")");
    // On failure the caller's structure is left untouched; on success everything but the two
    // texture limits is zero.
    if (fails("SDL_GetRendererInfo")) return -1;
    *info = SDL_RendererInfo{};
    info->max_texture_width = state().max_texture_width;
    info->max_texture_height = state().max_texture_height;
    return 0;
}

void SDL_DestroyRenderer(SDL_Renderer* renderer) { record("SDL_DestroyRenderer(" + label(renderer) + ")"); }

int SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    // to_string promotes each Uint8 to int, so 255 is written as digits and not as a character.
    record("SDL_SetRenderDrawColor(" + label(renderer) + ", " + std::to_string(r) + ", " + std::to_string(g) +
           ", " + std::to_string(b) + ", " + std::to_string(a) + ")");
    return fails("SDL_SetRenderDrawColor") ? -1 : 0;
}

void SDL_DestroyTexture(SDL_Texture* texture) { record("SDL_DestroyTexture(" + label(texture) + ")"); }

const char* SDL_GetError(void) {
    record("SDL_GetError()");
    // The pointer leads into the state's own string, so it holds only until the error text is next
    // set or the state is reset.
    return state().error.c_str();
}

int SDL_SetError(SDL_PRINTF_FORMAT_STRING const char* fmt, ...) {
    // Longer messages are cut to 1023 characters. The error is stored before the call is recorded,
    // because the record quotes it.
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    state().error = buffer;
    record("SDL_SetError(\"" + state().error + "\")");
    return -1;
}

void SDL_free(void* mem) {
    // This address is a constant and not from the heap, so it must be recognised before std::free
    // could see it.
    if (mem == sdl_double::not_a_drop_string) {
        record("SDL_free(a drop's begin or end)");
        return;
    }
    // The text is copied into the record before the memory is freed, so mem must be null or a
    // terminated string.
    record(mem == nullptr ? std::string("SDL_free(null)")
                          : "SDL_free(\"" + std::string(static_cast<const char*>(mem)) + "\")");
    std::free(mem);
}

int IMG_Init(int flags) {
    record("IMG_Init(" + std::to_string(flags) + ")");
    // IMG_Init returns the formats that are ready, so failure is 0 and not -1. A test can also set
    // img_init_result to fewer formats, which leaves the error text unchanged.
    if (fails("IMG_Init")) return 0;
    return state().img_init_result;
}

void IMG_Quit(void) { record("IMG_Quit()"); }

SDL_Texture* IMG_LoadTexture(SDL_Renderer* renderer, const char* file) {
    record("IMG_LoadTexture(" + label(renderer) + ", \"" + std::string(file) + "\")");
    // The failure key holds the bare file name, without the renderer or the quotes of the recorded
    // text, as in IMG_LoadTexture(image_marines.png). Each file is therefore counted separately.
    if (fails(std::string("IMG_LoadTexture(") + file + ")")) return nullptr;
    return sdl_double::new_handle<SDL_Texture>(std::string("texture:") + file);
}

SDL_bool SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info) {
    record("SDL_GetWindowWMInfo(" + label(window) + ")");
    info->subsystem = static_cast<SDL_SYSWM_TYPE>(state().wm_subsystem);
    // Static, so the address stays valid after the return; it gives a display pointer that is not
    // null, whichever subsystem is reported.
    static int display_stand_in = 0;
    info->info.wl.display = reinterpret_cast<wl_display*>(&display_stand_in);
    return SDL_TRUE;
}

// Not recorded, so a test's expected list of calls does not show it.
int wl_display_get_error(wl_display* /*display*/) { return state().wayland_error; }

void SDL_GetVersion(SDL_version* version) {
    record("SDL_GetVersion()");
    *version = state().sdl_version;
}

}  // extern "C"
