// SPDX-License-Identifier: Zlib
#include "media/sdl_error.hpp"

#include <SDL.h>

#include "diagnostic/fatal.hpp"
#include "diagnostic/text.hpp"

namespace parade {

// Gives the start-up steps SDL's error as an owned string, checked before it enters a message.
std::string sdl_error_text_or_exit() {
    const char* raw = SDL_GetError();
    // SDL reuses its buffer for later errors, hence the copy; null becomes an empty text, which
    // passes the check.
    std::string text = raw == nullptr ? std::string() : std::string(raw);
    if (const auto fault = find_utf8_fault(text)) fail_on_error_value(*fault);
    return text;
}

}  // namespace parade
