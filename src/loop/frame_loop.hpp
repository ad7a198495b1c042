// SPDX-License-Identifier: Zlib
#pragma once

#include "media/media_resources.hpp"
#include "scene/scene.hpp"

namespace parade {

// Frames until a quit request, Escape or a stop signal: drain, update,
// draw, present, pause. The frame in which the stop comes is still drawn
// and paused.
void run_frame_loop(MediaResources& media, Scene& scene);

}  // namespace parade
