#include "media/records.hpp"

#include <SDL_image.h>

#include "media/sdl_error.hpp"

namespace parade {

SdlCore::~SdlCore() {
    if (live_) SDL_Quit();
}

Subsystem::~Subsystem() {
    if (flag_ != 0) SDL_QuitSubSystem(flag_);
}

Window::~Window() {
    if (handle_ != nullptr) SDL_DestroyWindow(handle_);
}

Renderer::~Renderer() {
    if (handle_ != nullptr) SDL_DestroyRenderer(handle_);
}

Texture::~Texture() {
    if (handle_ != nullptr) SDL_DestroyTexture(handle_);
}

EventSource::~EventSource() {
    if (live_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

ImageSupport::~ImageSupport() {
    if (live_) IMG_Quit();
}

std::expected<Texture, ErrorValue> TextureLoader::load(std::string_view file_name) const {
    const std::string name(file_name);  // NUL-terminated copy
    SDL_Texture* texture = IMG_LoadTexture(renderer_->get(), name.c_str());
    if (texture == nullptr) return std::unexpected(ErrorValue{TextValue{sdl_error_text()}});
    return Texture(texture);
}

}  // namespace parade
