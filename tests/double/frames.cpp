// SPDX-License-Identifier: Zlib
// The frame loop's stand-ins, recording: the draws, the present, the
// events handed out, the ticks and the pause.

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "stand_in.hpp"

using sdl_double::fails;
using sdl_double::hex;
using sdl_double::label;
using sdl_double::record;
using sdl_double::state;

extern "C" {

// The call is recorded before the failure is decided, so a refused clear still shows in the call
// list.
int SDL_RenderClear(SDL_Renderer* renderer) {
    record("SDL_RenderClear(" + label(renderer) + ")");
    return fails("SDL_RenderClear") ? -1 : 0;
}

int SDL_RenderCopyEx(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst,
                     const double angle, const SDL_Point* center, const SDL_RendererFlip flip) {
    char angle_text[32];
    // One decimal keeps the recorded text stable for comparison: 12.34 is written as 12.3.
    std::snprintf(angle_text, sizeof angle_text, "%.1f", angle);
    record("SDL_RenderCopyEx(" + label(renderer) + ", " + label(texture) + ", " + sdl_double::rect(src) + ", " +
           sdl_double::rect(dst) + ", " + angle_text + ", " + (center == nullptr ? "null" : "point") + ", " +
           std::to_string(static_cast<int>(flip)) + ")");
    return fails("SDL_RenderCopyEx") ? -1 : 0;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    record("SDL_RenderPresent(" + label(renderer) + ")");
    // SDL_PollEvent compares this count with the frame limit.
    ++state().counts["SDL_RenderPresent"];
}

int SDL_PollEvent(SDL_Event* event) {
    record("SDL_PollEvent()");
    auto& s = state();
    // Scripted events go out first. With a limit of 3 and an empty queue, the quit comes at the
    // first poll after the third present. The flag allows it once; otherwise a caller draining
    // until 0 would get quits forever.
    if (s.events.empty() && !s.quit_injected && s.counts["SDL_RenderPresent"] >= s.frame_limit) {
        s.quit_injected = true;  // a loop that would run on ends
        s.events.push_back(sdl_double::quit_event());
    }
    if (s.events.empty()) return 0;
    *event = s.events.front();
    s.events.pop_front();
    return 1;
}

Uint32 SDL_GetTicks(void) {
    record("SDL_GetTicks()");
    // Incremented first, so n includes the call being answered.
    const int n = ++state().counts["SDL_GetTicks"];
    return sdl_double::pick(state().ticks, n);
}

// The pause: recorded, never slept. An interruption reports 40 ms left.
int nanosleep(const struct timespec* request, struct timespec* remaining) {
    record("nanosleep(" + std::to_string(request->tv_sec) + ", " + std::to_string(request->tv_nsec) + ")");
    auto& s = state();
    // With 2 interruptions set, two calls fail with EINTR and the third returns 0. The time left
    // ignores the request, so a caller resuming with it asks for 40 ms each time.
    if (s.sleep_interruptions > 0) {
        --s.sleep_interruptions;
        if (remaining != nullptr) *remaining = timespec{0, 40'000'000};
        errno = EINTR;
        return -1;
    }
    return 0;
}

}  // extern "C"
