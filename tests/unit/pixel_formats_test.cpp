// SPDX-License-Identifier: Zlib
#include <gtest/gtest.h>

#include <cstdint>

#include "media/pixel_formats.hpp"

#include <SDL_pixels.h>
#include <SDL_version.h>

#include <iterator>

namespace {

// The whole list, value by value: each of the 36 accepted, and every other
// format SDL names refused (a neighbour written in place of a value
// accepts one of these and refuses one of those).
TEST(PixelFormats, EachNamedFormatIsAcceptedOrRefusedAsListed) {
    const std::uint32_t accepted[] = {
        SDL_PIXELFORMAT_UNKNOWN,   SDL_PIXELFORMAT_INDEX1LSB, SDL_PIXELFORMAT_INDEX1MSB, SDL_PIXELFORMAT_INDEX4LSB,
        SDL_PIXELFORMAT_INDEX4MSB, SDL_PIXELFORMAT_INDEX8,    SDL_PIXELFORMAT_RGB332,    SDL_PIXELFORMAT_RGB444,
        SDL_PIXELFORMAT_RGB555,    SDL_PIXELFORMAT_BGR555,    SDL_PIXELFORMAT_ARGB4444,  SDL_PIXELFORMAT_RGBA4444,
        SDL_PIXELFORMAT_ABGR4444,  SDL_PIXELFORMAT_BGRA4444,  SDL_PIXELFORMAT_ARGB1555,  SDL_PIXELFORMAT_RGBA5551,
        SDL_PIXELFORMAT_ABGR1555,  SDL_PIXELFORMAT_BGRA5551,  SDL_PIXELFORMAT_RGB565,    SDL_PIXELFORMAT_BGR565,
        SDL_PIXELFORMAT_RGB24,     SDL_PIXELFORMAT_BGR24,     SDL_PIXELFORMAT_RGB888,    SDL_PIXELFORMAT_RGBX8888,
        SDL_PIXELFORMAT_BGR888,    SDL_PIXELFORMAT_BGRX8888,  SDL_PIXELFORMAT_ARGB8888,  SDL_PIXELFORMAT_RGBA8888,
        SDL_PIXELFORMAT_ABGR8888,  SDL_PIXELFORMAT_BGRA8888,  SDL_PIXELFORMAT_ARGB2101010, SDL_PIXELFORMAT_YV12,
        SDL_PIXELFORMAT_IYUV,      SDL_PIXELFORMAT_YUY2,      SDL_PIXELFORMAT_UYVY,      SDL_PIXELFORMAT_YVYU,
    };
    static_assert(std::size(accepted) == 36);
    for (const auto f : accepted) EXPECT_TRUE(parade::is_accepted_pixel_format(f)) << std::hex << f;
    const std::uint32_t refused[] = {
        SDL_PIXELFORMAT_BGR444, SDL_PIXELFORMAT_NV12, SDL_PIXELFORMAT_NV21, SDL_PIXELFORMAT_EXTERNAL_OES,
        1, 0xFFFFFFFFU,  // no format at all
#if SDL_VERSION_ATLEAST(2, 30, 0)
        SDL_PIXELFORMAT_INDEX2LSB, SDL_PIXELFORMAT_INDEX2MSB,
#endif
    };
    for (const auto f : refused) EXPECT_FALSE(parade::is_accepted_pixel_format(f)) << std::hex << f;
}

}  // namespace
