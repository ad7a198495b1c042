// SPDX-License-Identifier: Zlib
#include "media/records.hpp"

#include <SDL_image.h>

#include "media/sdl_error.hpp"

namespace parade {

// Ties the release of SDL's library, subsystems, window, renderer and textures to destructors, and
// wraps event polling and picture loading. Where an owner has a `live_` flag, a false one skips
// the release. A loaded picture leaves as an owning Texture, a failed load as an error value.
SdlCore::~SdlCore() { SDL_Quit(); }

Subsystem::~Subsystem() { SDL_QuitSubSystem(flag_); }

Window::~Window() { SDL_DestroyWindow(handle_); }

Renderer::~Renderer() { SDL_DestroyRenderer(handle_); }

void TextureRelease::operator()(SDL_Texture* handle) const noexcept { SDL_DestroyTexture(handle); }

bool EventSource::poll(SDL_Event& event) const noexcept { return SDL_PollEvent(&event) == 1; }

EventSource::~EventSource() {
    if (live_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

ImageSupport::~ImageSupport() {
    if (live_) IMG_Quit();
}

std::expected<Texture, ErrorValue> TextureLoader::load(std::string_view file_name) const {
    const std::string name(file_name);  // NUL-terminated copy
    SDL_Texture* texture = IMG_LoadTexture(renderer_->get(), name.c_str());
    // Read at once: a later SDL call may replace the text.
    if (texture == nullptr) return std::unexpected(ErrorValue{TextValue{sdl_error_text()}});
    return Texture(texture);
}

}  // namespace parade
