// SPDX-License-Identifier: Zlib
#pragma once

#include "media/media_resources.hpp"
#include "scene/scene.hpp"

namespace parade {

// Frames until a quit request or Escape: drain, update, draw, present,
// pause. The frame in which the stop comes is still drawn and paused.
void run_frame_loop(MediaResources& media, Scene& scene);

// Takes every pending event; a quit request or an Escape key-down clears
// `running`, and so does a stop signal that has come.
void drain_events(EventSource& events, bool& running);

// Clear, the seven copies of the draw list, present.
void render_frame(const Renderer& renderer, const Scene& scene);

// 100 ms, resumed for the time left when a signal interrupts it.
void pause_frame();

}  // namespace parade
