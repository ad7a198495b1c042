// SPDX-License-Identifier: Zlib
#pragma once
// The SDL handles of the program, each owned by one small type: the five
// shared records (core, subsystems, window, renderer), which count their
// holders, and the texture, the texture loader, the event source and
// SDL_image's initialisation, which have one owner each. The release of
// each is its destructor; for the records held through
// Shared<>, C++ runs the destructor body (the SDL release) before the
// members (the holds on other records), which is the order required.

#include <SDL.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostic/message.hpp"
#include "media/shared.hpp"

namespace parade {

// While it exists, SDL is initialised.
class SdlCore {
public:
    SdlCore() = default;
    SdlCore(const SdlCore&) = delete;
    SdlCore& operator=(const SdlCore&) = delete;
    SdlCore(SdlCore&&) = delete;
    SdlCore& operator=(SdlCore&&) = delete;
    ~SdlCore();
};

// One SDL subsystem, shut down with its own flag.
class Subsystem {
public:
    Subsystem(std::uint32_t flag, Shared<SdlCore> core) : flag_(flag), core_(std::move(core)) {}
    Subsystem(const Subsystem&) = delete;
    Subsystem& operator=(const Subsystem&) = delete;
    Subsystem(Subsystem&&) = delete;
    Subsystem& operator=(Subsystem&&) = delete;
    ~Subsystem();

    [[nodiscard]] std::uint32_t flag() const noexcept { return flag_; }

private:
    std::uint32_t flag_;
    Shared<SdlCore> core_;
};

class Window {
public:
    Window(SDL_Window* handle, Shared<Subsystem> video) : handle_(handle), video_(std::move(video)) {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    Window(Window&&) = delete;
    Window& operator=(Window&&) = delete;
    ~Window();

    [[nodiscard]] SDL_Window* get() const noexcept { return handle_; }

private:
    SDL_Window* handle_;
    Shared<Subsystem> video_;
};

class Renderer {
public:
    Renderer(SDL_Renderer* handle, Shared<Window> window) : handle_(handle), window_(std::move(window)) {}
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    Renderer(Renderer&&) = delete;
    Renderer& operator=(Renderer&&) = delete;
    ~Renderer();

    [[nodiscard]] SDL_Renderer* get() const noexcept { return handle_; }
    [[nodiscard]] const Shared<Window>& window() const noexcept { return window_; }

private:
    SDL_Renderer* handle_;
    Shared<Window> window_;
};

// A texture, destroyed with SDL_DestroyTexture. It holds no record: the
// order of release alone puts it before the renderer.
struct TextureRelease {
    void operator()(SDL_Texture* handle) const noexcept;
};
using Texture = std::unique_ptr<SDL_Texture, TextureRelease>;

// Loads picture files into textures of its renderer; releasing it only
// lets go of the renderer.
class TextureLoader {
public:
    explicit TextureLoader(Shared<Renderer> renderer) : renderer_(std::move(renderer)) {}

    [[nodiscard]] std::expected<Texture, ErrorValue> load(std::string_view file_name) const;

private:
    Shared<Renderer> renderer_;
};

// SDL's event subsystem; the frame loop polls through it.
class EventSource {
public:
    explicit EventSource(Shared<SdlCore> core) : core_(std::move(core)) {}

    // Takes the next pending event into `event`; false when none is left.
    bool poll(SDL_Event& event) const noexcept;

    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;
    EventSource(EventSource&& other) noexcept
        : live_(std::exchange(other.live_, false)), core_(std::move(other.core_)) {}
    EventSource& operator=(EventSource&&) = delete;
    ~EventSource();

private:
    bool live_ = true;
    Shared<SdlCore> core_;
};

// While it exists, SDL_image is initialised.
class ImageSupport {
public:
    ImageSupport() = default;
    ImageSupport(const ImageSupport&) = delete;
    ImageSupport& operator=(const ImageSupport&) = delete;
    ImageSupport(ImageSupport&& other) noexcept : live_(std::exchange(other.live_, false)) {}
    ImageSupport& operator=(ImageSupport&&) = delete;
    ~ImageSupport();

private:
    bool live_ = true;
};

}  // namespace parade
