// SPDX-License-Identifier: Zlib
#include "loop/frame_loop.hpp"

#include <SDL.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "diagnostic/fatal.hpp"
#include "display/wayland_watch.hpp"
#include "media/sdl_error.hpp"
#include "progress.hpp"
#include "signals/stop.hpp"
#include "tunables.hpp"

namespace parade {
namespace {

// Takes every pending event; a quit request or an Escape key-down clears
// `running`, and so does a stop signal that has come.
void drain_events(EventSource& events, const WaylandWatch& wayland, bool& running) {
    wayland.check();
    SDL_Event event;
    while (events.poll(event)) {
        // Draining a flood of events is getting on.
        note_progress();
        switch (event.type) {
            case SDL_QUIT:
                // Unless it is SDL's word for a lost Wayland connection.
                wayland.check();
                running = false;
                break;
            case SDL_KEYDOWN:
                // The key code alone: modifiers, scan code and repeat do not matter.
                if (event.key.keysym.sym == SDLK_ESCAPE) running = false;
                break;
            // A drop's name or text, and an extended composition's text
            // (where SDL_IME_SUPPORT_EXTENDED_TEXT is set), are handed over
            // to us, to give back to SDL. A drop's begin and end carry none:
            // their field is not to be read (SDL 2 over SDL 3 leaves other
            // bytes in it).
            case SDL_DROPFILE:
            case SDL_DROPTEXT:
                SDL_free(event.drop.file);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
                break;
            case SDL_TEXTEDITING_EXT:
                SDL_free(event.editExt.text);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
                break;
            default:
                break;
        }
    }
    // SIGTERM and SIGINT are the program's own: they stop it as a quit
    // request does.
    if (stop_requested()) running = false;
}

// Clear, the seven copies of the draw list, present.
void render_frame(const Renderer& renderer, const Scene& scene) {
    if (SDL_RenderClear(renderer.get()) != 0) {
        fatal_exit(PlainMessage{"Could not clear: " + sdl_error_text_or_exit()});
    }
    for (const DrawItem& item : scene.draw_list()) {
        if (SDL_RenderCopyEx(renderer.get(), item.texture, &item.source, &item.destination, 0.0, nullptr,
                             item.flip) != 0) {
            fail_on_error_value(TextValue{sdl_error_text_or_exit()});
        }
    }
    SDL_RenderPresent(renderer.get());
}

// Resumed for the time left when a signal interrupts it.
void pause_frame() {
    constexpr auto nanoseconds = std::chrono::nanoseconds(frame_pause).count();
    timespec request{nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
}

}  // namespace

void run_frame_loop(MediaResources& media, Scene& scene) {
    const WaylandWatch wayland(media.window->get());
    bool running = true;
    while (running) {
        drain_events(media.event_source, wayland, running);
        scene.update(SDL_GetTicks());
        render_frame(*media.renderer, scene);
        note_progress();
        pause_frame();
        note_progress();
    }
}

}  // namespace parade
