// SPDX-License-Identifier: Zlib
#pragma once
// The window pixel formats start-up accepts, free of SDL calls.

#include <cstdint>

namespace parade {

// Whether the window's pixel format is one the program accepts (36 values,
// by SDL2's numbers; NV12 and NV21 among those refused).
bool is_accepted_pixel_format(std::uint32_t format);

}  // namespace parade
