// SPDX-License-Identifier: Zlib
#pragma once

#include <string>

namespace parade {

// SDL's current error text, copied at once. A text that is not valid UTF-8
// ends the program with the description of its fault instead.
std::string sdl_error_text_or_exit();

}  // namespace parade
