// SPDX-License-Identifier: Zlib
// The frame loop's stand-ins, quiet, for the allocation test: nothing
// recorded and nothing allocated; the loop runs `quiet_frames` frames, and
// the allocation count is noted at the start of each.

#include <SDL.h>

#include <ctime>

#include "stand_in.hpp"

using sdl_double::state;

extern "C" {

int SDL_RenderClear(SDL_Renderer* /*renderer*/) { return 0; }

int SDL_RenderCopyEx(SDL_Renderer* /*renderer*/, SDL_Texture* /*texture*/, const SDL_Rect* /*src*/,
                     const SDL_Rect* /*dst*/, const double /*angle*/, const SDL_Point* /*center*/,
                     const SDL_RendererFlip /*flip*/) {
    return 0;
}

void SDL_RenderPresent(SDL_Renderer* /*renderer*/) {
    ++state().quiet_presents;
    state().quiet_polled = false;
}

int SDL_PollEvent(SDL_Event* event) {
    auto& s = state();
    if (s.quiet_polled) return 0;  // the queue is empty for the rest of the frame
    s.quiet_polled = true;
    if (s.allocation_count != nullptr && s.allocations_at_frame_start.size() < s.allocations_at_frame_start.capacity()) {
        s.allocations_at_frame_start.push_back(s.allocation_count());
    }
    if (s.quiet_presents + 1 < s.quiet_frames) return 0;
    event->type = SDL_QUIT;  // the last frame
    return 1;
}

Uint32 SDL_GetTicks(void) { return static_cast<Uint32>(state().quiet_presents) * 101U; }

int nanosleep(const struct timespec* /*request*/, struct timespec* /*remaining*/) { return 0; }

}  // extern "C"
