// SPDX-License-Identifier: Zlib
#pragma once
// The text of a failed start of the image loader, when the loader gives
// none of its own. Pure.

#include <string>

namespace parade {

// Names the formats whose bit in `kept_bits` (what IMG_Init set) differs
// from the request of JPEG and PNG: "Could not init: " and the names of the
// bits of `kept_bits ^ 3`, each followed by one space.
std::string image_init_message(unsigned kept_bits);

}  // namespace parade
