// SPDX-License-Identifier: Zlib
#pragma once
// Start-up's rules on what the libraries hand back, free of SDL calls.

#include <cstdint>
#include <string>

namespace parade {

// Whether the window's pixel format is one the program accepts (36 values,
// by SDL2's numbers; NV12 and NV21 among those refused).
bool is_accepted_pixel_format(std::uint32_t format);

// The bits IMG_Init set, named: "Could not init: " and the names of the
// bits of `kept_bits ^ 3`, each followed by one space.
std::string image_init_message(unsigned kept_bits);

}  // namespace parade
