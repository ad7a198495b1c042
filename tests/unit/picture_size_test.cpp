// SPDX-License-Identifier: Zlib
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "media/picture_size.hpp"

namespace {

using parade::PictureSize;

// Runs the size reading over a file held in memory. The callback copies what the file has from the
// offset on and returns how many bytes it wrote, so a count below the span's size, or 0, marks the
// end of the file.
std::optional<PictureSize> size_of(const std::string& file) {
    return parade::declared_picture_size([&](std::uint64_t offset, std::span<std::uint8_t> into) -> std::size_t {
        // Must come before the subtraction below: with an offset past the end, the unsigned
        // difference would wrap to a huge count and the copy would read outside the string.
        if (offset >= file.size()) return 0;
        const std::size_t n = std::min<std::size_t>(into.size(), file.size() - offset);
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), n, into.begin());
        return n;
    });
}

// Takes ints so that values above 127, such as 0x89 and 0xFF, can be listed without a narrowing
// error, and keeps zero bytes, at which a string made from a plain literal would stop.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (const int v : values) s += static_cast<char>(v);
    return s;
}

// The eight signature bytes, then the first chunk's length (13) and type: 16 bytes in all. A case
// appends the width and then the height, each four bytes with the highest first.
const std::string png_start = bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
const std::string soi = bytes({0xFF, 0xD8});
// A baseline frame header of 30000 (0x7530) wide by 20000 (0x4E20) tall.
const std::string sof0 = bytes({0xFF, 0xC0, 0, 17, 8, 0x4E, 0x20, 0x75, 0x30, 3});
// The length 6 counts its own two bytes and the four letters, but not the marker, so the next
// marker stands 8 bytes after this one's start.
const std::string app0 = bytes({0xFF, 0xE0, 0, 6, 'J', 'F', 'I', 'F'});

TEST(PictureSize, WhatEachHeaderDeclares) {
    struct Case {
        const char* name;
        std::string file;
        std::optional<PictureSize> size;
    };
    // A JPEG frame header gives the height before the width: 0, 92, 0, 93 is 93 wide by 92 tall.
    // The header of length 6 has room for the precision, the height and one byte of the width, so
    // it is refused although the file goes on. Cutting sof0 to 7 bytes leaves the height but no
    // width.
    const Case cases[] = {
        {"PNG", png_start + bytes({0, 0, 0x75, 0x30, 0, 0, 0x4E, 0x20, 8, 6, 0, 0, 0}), PictureSize{30000, 20000}},
        {"PNG, the largest sizes", png_start + std::string(8, '\xFF'), PictureSize{0xFFFFFFFFU, 0xFFFFFFFFU}},
        {"PNG that ends inside its IHDR", png_start + bytes({0, 0, 1}), std::nullopt},
        {"PNG whose first chunk is not IHDR",
         bytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'D', 'A', 'T', 0, 0, 0, 1, 0, 0, 0, 1}),
         std::nullopt},
        {"JPEG with the frame header first", soi + sof0, PictureSize{30000, 20000}},
        {"JPEG after other segments and fill bytes", soi + app0 + bytes({0xFF, 0xFF}) + app0 + sof0,
         PictureSize{30000, 20000}},
        {"JPEG with fill bytes right before its frame header", soi + bytes({0xFF, 0xFF, 0xFF}) + sof0,
         PictureSize{30000, 20000}},
        {"JPEG with the markers that have no length (TEM, RST0, RST7)",
         soi + bytes({0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xD7}) + sof0, PictureSize{30000, 20000}},
        {"JPEG whose frame header is shorter than its fields",
         soi + bytes({0xFF, 0xC0, 0, 6, 8, 0x4E, 0x20, 0x75, 0x30, 3}), std::nullopt},
        {"progressive JPEG", soi + bytes({0xFF, 0xC2, 0, 17, 8, 0, 92, 0, 93}), PictureSize{93, 92}},
        {"JPEG whose tables come first (DHT, DAC are no frame headers)",
         soi + bytes({0xFF, 0xC4, 0, 2, 0xFF, 0xCC, 0, 2}) + sof0, PictureSize{30000, 20000}},
        {"JPEG with a scan before any frame header", soi + bytes({0xFF, 0xDA, 0, 2}) + sof0, std::nullopt},
        {"JPEG that ends inside its frame header", soi + sof0.substr(0, 7), std::nullopt},
        {"JPEG whose segment runs past the end", soi + bytes({0xFF, 0xE1, 0xFF, 0xFF}), std::nullopt},
        {"JPEG with a length that does not count itself", soi + bytes({0xFF, 0xE0, 0, 1}) + sof0, std::nullopt},
        {"JPEG without a marker where one must be", soi + bytes({0x00, 0xC0, 0, 17}), std::nullopt},
        {"empty file", "", std::nullopt},
        {"text", "this is not a picture\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(size_of(c.file), c.size);
    }
}

TEST(PictureSize, WhatFitsATexture) {
    struct Case {
        PictureSize size;
        parade::TextureLimit limit;
        bool fits;
    };
    // Two rules apply together: each side stays within its limit, where 0 means no limit, and the
    // picture at 4 bytes a pixel stays below 2 GiB. So 536870911 pixels (2,147,483,644 bytes) pass
    // and one more does not. A zero side takes no bytes and passes, so true does not mean that the
    // picture has any pixels.
    const Case cases[] = {
        {{16384, 16384}, {16384, 16384}, true},
        {{16385, 1}, {16384, 16384}, false},
        {{1, 16385}, {16384, 16384}, false},
        {{16385, 1}, {0, 16384}, true},      // a side without a limit
        {{23170, 23170}, {0, 0}, true},      // 2,147,395,600 bytes
        {{23171, 23171}, {0, 0}, false},     // 2,147,580,964 bytes
        {{0xFFFFFFFFU, 1}, {0, 0}, false},
        {{0x80000000U, 0x80000000U}, {0, 0}, false},  // 2^64 bytes: a product would wrap to 0
        {{0x40000000U, 0x40000001U}, {0, 0}, false},  // wraps to 2^32 bytes
        {{536870911U, 1}, {0, 0}, true},              // 2 GiB less 4 bytes, on one row
        {{1, 536870912U}, {0, 0}, false},             // 2 GiB
        {{0, 0xFFFFFFFFU}, {0, 0}, true},             // the loader's to refuse
        {{0, 0}, {16384, 16384}, true},      // the loader's to refuse
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width) + " by " + std::to_string(c.size.height));
        EXPECT_EQ(parade::fits_texture(c.size, c.limit), c.fits);
    }
}

TEST(PictureSize, TheRefusalNamesTheFileTheSizeAndTheLimit) {
    EXPECT_EQ(parade::too_large_text("image_bg.png", {30000, 30000}, {16384, 16384}),
              "image_bg.png is 30000 by 30000 pixels, more than a texture can hold (at most 16384 by 16384 "
              "pixels and 2 GiB)");
    // With both side limits 0 the text names the byte limit alone. This size breaks that one too:
    // 30000 * 30000 * 4 is 3,600,000,000 bytes.
    EXPECT_EQ(parade::too_large_text("image.png", {30000, 30000}, {0, 0}),
              "image.png is 30000 by 30000 pixels, more than a texture can hold (at most 2 GiB)");
}

}  // namespace
