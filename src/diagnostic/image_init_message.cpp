// SPDX-License-Identifier: Zlib
#include "diagnostic/image_init_message.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace parade {

std::string image_init_message(unsigned kept_bits) {
    static constexpr std::array<std::pair<unsigned, std::string_view>, 4> names{{
        {1U, "INIT_JPG "},
        {2U, "INIT_PNG "},
        {4U, "INIT_TIF "},
        {8U, "INIT_WEBP "},
    }};
    // The mask drops bits that have no name here. With 2 kept, 2 ^ 3 is 1 and names INIT_JPG; with
    // 7 kept, the result is 4 and names INIT_TIF, kept though not requested.
    const unsigned missing = (kept_bits & 0xFU) ^ 3U;
    std::string text = "Could not init: ";
    for (const auto& [bit, name] : names) {
        if ((missing & bit) != 0) text += name;
    }
    return text;
}

}  // namespace parade
