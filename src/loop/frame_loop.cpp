// SPDX-License-Identifier: Zlib
#include "loop/frame_loop.hpp"

#include <SDL.h>

#include <cerrno>
#include <ctime>
#include <expected>

#include "media/fatal.hpp"
#include "media/sdl_error.hpp"
#include "media/stop_signals.hpp"

namespace parade {

void drain_events(EventSource& events, bool& running) {
    SDL_Event event;
    while (events.poll(event)) {
        switch (event.type) {
            case SDL_QUIT:
                running = false;
                break;
            case SDL_KEYDOWN:
                // The key code alone: modifiers, scan code and repeat do not matter.
                if (event.key.keysym.sym == SDLK_ESCAPE) running = false;
                break;
            case SDL_DROPFILE:
                // The name is handed over to us, to give back to SDL.
                SDL_free(event.drop.file);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
                break;
            default:
                break;
        }
    }
    // SIGTERM and SIGINT are the program's own: they stop it as a quit
    // request does.
    if (stop_requested()) running = false;
}

void render_frame(const Renderer& renderer, const Scene& scene) {
    if (SDL_RenderClear(renderer.get()) != 0) {
        fatal_exit(PlainMessage{"Could not clear: " + sdl_error_text()});
    }
    for (const DrawItem& item : scene.draw_list()) {
        if (SDL_RenderCopyEx(renderer.get(), item.texture, &item.source, &item.destination, 0.0, nullptr,
                             item.flip) != 0) {
            fail_on_error_value(TextValue{sdl_error_text()});
        }
    }
    SDL_RenderPresent(renderer.get());
}

void pause_frame() {
    timespec request{0, 100'000'000};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

void run_frame_loop(MediaResources& media, Scene& scene) {
    bool running = true;
    while (running) {
        drain_events(media.event_source, running);
        scene.update(SDL_GetTicks());
        render_frame(*media.renderer, scene);
        pause_frame();
    }
}

}  // namespace parade
