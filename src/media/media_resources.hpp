// SPDX-License-Identifier: Zlib
#pragma once
// Everything the program acquires, as members in the order of acquisition:
// C++ destroys them in the reverse order, which with the holder counts of
// the shared records gives the program's order of release.

#include "media/handles.hpp"
#include "media/shared.hpp"

namespace parade {

class MediaResources {
public:
    // Start-up: acquires every member in order. A failing step ends the
    // program through fatal_exit; the members made so far are released by
    // the unwinding.
    MediaResources();
    MediaResources(const MediaResources&) = delete;
    MediaResources& operator=(const MediaResources&) = delete;
    MediaResources(MediaResources&&) = delete;
    MediaResources& operator=(MediaResources&&) = delete;
    ~MediaResources() = default;

    Shared<SdlCore> sdl_core;
    Shared<Subsystem> video_subsystem;
    Shared<Window> window;
    Shared<Renderer> renderer;
    TextureLoader texture_loader;
    Shared<Subsystem> timer_subsystem;
    EventSource event_source;
    ImageSupport image_support;
    Texture image_texture;
    Texture image_marines_texture;
    Texture image_bg_texture;
};

}  // namespace parade
