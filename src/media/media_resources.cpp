// SPDX-License-Identifier: Zlib
#include "media/media_resources.hpp"

#include <SDL.h>
#include <SDL_image.h>

#include <expected>
#include <string>

#include "diagnostic/fatal.hpp"
#include "diagnostic/image_init_message.hpp"
#include "display/wayland_wakes.hpp"
#include "display/x_refusals.hpp"
#include "media/pixel_formats.hpp"
#include "media/sdl_error.hpp"
#include "progress.hpp"
#include "tunables.hpp"

namespace parade {
namespace {

constexpr unsigned image_formats = IMG_INIT_JPG | IMG_INIT_PNG;

std::expected<Shared<SdlCore>, ErrorValue> init_core() {
    if (SDL_Init(0) != 0) return std::unexpected(ErrorValue{TextValue{sdl_error_text_or_exit()}});
    note_progress();
    return Shared<SdlCore>::make();
}

std::expected<Shared<Subsystem>, ErrorValue> init_subsystem(const Shared<SdlCore>& core,
                                                            std::uint32_t flag) {
    if (SDL_InitSubSystem(flag) != 0) return std::unexpected(ErrorValue{TextValue{sdl_error_text_or_exit()}});
    note_progress();
    return Shared<Subsystem>::make(flag, core);
}

std::expected<Shared<Window>, ErrorValue> create_window(const Shared<Subsystem>& video) {
    const std::string title = "SDL2";
    SDL_Window* handle = nullptr;
    {
        const WaylandWakes while_its_frame_is_made;
        handle = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                                  window_height, 0);
    }
    if (handle == nullptr) return std::unexpected(ErrorValue{SdlFailure{sdl_error_text_or_exit()}});
    note_progress();
    return Shared<Window>::make(handle, video);
}

// The format is only checked, never used.
void check_pixel_format(const Window& window) {
    if (!is_accepted_pixel_format(SDL_GetWindowPixelFormat(window.get()))) fail_on_missing_value();
}

// The renderer takes the window over: when its creation fails, the
// window is given back (the caller's hold on it let go) before the failure
// is reported.
std::expected<Shared<Renderer>, ErrorValue> create_renderer_or_give_back_window(Shared<Window>& window) {
    SDL_Renderer* handle = nullptr;
    {
        const XRefusalsLeftToSdl while_sdl_tries;
        handle = SDL_CreateRenderer(window->get(), -1, SDL_RENDERER_ACCELERATED);
    }
    if (handle == nullptr) {
        // Read first; a text that is not UTF-8 fails here with the window
        // still held, and the unwinding releases it.
        ErrorValue error{SdlFailure{sdl_error_text_or_exit()}};
        window.reset();
        return std::unexpected(std::move(error));
    }
    note_progress();
    auto renderer = Shared<Renderer>::make(handle, window);
    check_pixel_format(*window);
    return renderer;
}

// The texture loader, then the two start-up steps that follow it before
// the timer: the second check of the window's pixel format, and the draw
// colour set once for every clear of the frame loop.
TextureLoader ready_texture_loader(const Shared<Renderer>& renderer) {
    TextureLoader loader(renderer);
    check_pixel_format(*renderer->window());
    if (SDL_SetRenderDrawColor(renderer->get(), 0, 0, 0, SDL_ALPHA_OPAQUE) != 0) {
        fatal_exit(PlainMessage{sdl_error_text_or_exit()});
    }
    return loader;
}

std::expected<EventSource, ErrorValue> init_events(const Shared<SdlCore>& core) {
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        return std::unexpected(ErrorValue{TextValue{sdl_error_text_or_exit()}});
    }
    note_progress();
    return EventSource(core);
}

std::expected<ImageSupport, ErrorValue> init_images() {
    // Only the four format bits of the result count; either of the two
    // requested formats is enough.
    const unsigned kept = static_cast<unsigned>(IMG_Init(static_cast<int>(image_formats))) & 0xFU;
    note_progress();
    if ((kept & image_formats) != 0) return ImageSupport();
    std::string text = sdl_error_text_or_exit();
    if (text.empty()) {
        text = image_init_message(kept);
        SDL_SetError("%s", text.c_str());
    }
    return std::unexpected(ErrorValue{TextValue{std::move(text)}});
}

}  // namespace

MediaResources::MediaResources()
    : sdl_core(value_or_exit(init_core())),
      video_subsystem(value_or_exit(init_subsystem(sdl_core, SDL_INIT_VIDEO))),
      window(value_or_exit(create_window(video_subsystem))),
      renderer(value_or_exit(create_renderer_or_give_back_window(window))),
      texture_loader(ready_texture_loader(renderer)),
      timer_subsystem(value_or_exit(init_subsystem(sdl_core, SDL_INIT_TIMER))),
      event_source(value_or_exit(init_events(sdl_core))),
      image_support(value_or_exit(init_images())),
      image_texture(value_or_exit(texture_loader.load("image.png"))),
      image_marines_texture(value_or_exit(texture_loader.load("image_marines.png"))),
      image_bg_texture(value_or_exit(texture_loader.load("image_bg.png"))) {}

}  // namespace parade
