// SPDX-License-Identifier: Zlib
#include "media/startup_rules.hpp"

#include <SDL_pixels.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace parade {
namespace {

// Judges a window's pixel format against a fixed list, and words the failure of the image
// library's start from the bits it kept. The two functions share no state and can be called in any
// order. SDL_PIXELFORMAT_UNKNOWN is listed, so a format SDL cannot tell is accepted.
constexpr std::array<std::uint32_t, 36> accepted{
    SDL_PIXELFORMAT_UNKNOWN,     SDL_PIXELFORMAT_INDEX1LSB, SDL_PIXELFORMAT_INDEX1MSB,
    SDL_PIXELFORMAT_INDEX4LSB,   SDL_PIXELFORMAT_INDEX4MSB, SDL_PIXELFORMAT_INDEX8,
    SDL_PIXELFORMAT_RGB332,      SDL_PIXELFORMAT_RGB444,    SDL_PIXELFORMAT_RGB555,
    SDL_PIXELFORMAT_BGR555,      SDL_PIXELFORMAT_ARGB4444,  SDL_PIXELFORMAT_RGBA4444,
    SDL_PIXELFORMAT_ABGR4444,    SDL_PIXELFORMAT_BGRA4444,  SDL_PIXELFORMAT_ARGB1555,
    SDL_PIXELFORMAT_RGBA5551,    SDL_PIXELFORMAT_ABGR1555,  SDL_PIXELFORMAT_BGRA5551,
    SDL_PIXELFORMAT_RGB565,      SDL_PIXELFORMAT_BGR565,    SDL_PIXELFORMAT_RGB24,
    SDL_PIXELFORMAT_BGR24,       SDL_PIXELFORMAT_RGB888,    SDL_PIXELFORMAT_RGBX8888,
    SDL_PIXELFORMAT_BGR888,      SDL_PIXELFORMAT_BGRX8888,  SDL_PIXELFORMAT_ARGB8888,
    SDL_PIXELFORMAT_RGBA8888,    SDL_PIXELFORMAT_ABGR8888,  SDL_PIXELFORMAT_BGRA8888,
    SDL_PIXELFORMAT_ARGB2101010, SDL_PIXELFORMAT_YV12,      SDL_PIXELFORMAT_IYUV,
    SDL_PIXELFORMAT_YUY2,        SDL_PIXELFORMAT_UYVY,      SDL_PIXELFORMAT_YVYU,
};

}  // namespace

// Compares the whole value, so a format close to a listed one is still refused.
bool is_accepted_pixel_format(std::uint32_t format) {
    return std::ranges::find(accepted, format) != accepted.end();
}

std::string image_init_message(unsigned kept_bits) {
    static constexpr std::array<std::pair<unsigned, std::string_view>, 4> names{{
        {1U, "INIT_JPG "},
        {2U, "INIT_PNG "},
        {4U, "INIT_TIF "},
        {8U, "INIT_WEBP "},
    }};
    // Bits beyond the four named are masked off first. With 1 kept, 1 ^ 3 is 2 and the text ends
    // in "INIT_PNG "; with 0 kept it names JPG, then PNG.
    const unsigned missing = (kept_bits & 0xFU) ^ 3U;
    std::string text = "Could not init: ";
    for (const auto& [bit, name] : names) {
        if ((missing & bit) != 0) text += name;
    }
    return text;
}

}  // namespace parade
