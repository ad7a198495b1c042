// SPDX-License-Identifier: Zlib
#include "media/picture_size.hpp"

#include <algorithm>
#include <array>
#include <climits>

namespace parade {
namespace {

std::uint32_t big_endian(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (const std::uint8_t b : bytes) value = (value << 8U) | b;
    return value;
}

std::optional<PictureSize> png_size(const ReadAt& read_at) {
    // The signature, then the first chunk, which must be IHDR: its length
    // (13), its type, the width and the height.
    constexpr std::array<std::uint8_t, 16> start{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                                 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    std::array<std::uint8_t, 24> head{};
    if (read_at(0, head) != head.size()) return std::nullopt;
    if (!std::equal(start.begin(), start.end(), head.begin())) return std::nullopt;
    return PictureSize{big_endian(std::span(head).subspan(16, 4)), big_endian(std::span(head).subspan(20, 4))};
}

// A start-of-frame marker: C0 to CF but for DHT (C4), JPG (C8) and DAC (CC).
bool is_frame_header(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PictureSize> jpeg_size(const ReadAt& read_at) {
    std::array<std::uint8_t, 2> soi{};
    if (read_at(0, soi) != soi.size() || soi[0] != 0xFF || soi[1] != 0xD8) return std::nullopt;
    // Segment by segment, each a marker and a length that counts itself,
    // up to the frame header: its precision, height and width.
    std::uint64_t at = 2;
    for (;;) {
        std::array<std::uint8_t, 9> segment{};
        const std::size_t got = read_at(at, segment);
        if (got < 4 || segment[0] != 0xFF) return std::nullopt;
        const std::uint8_t marker = segment[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Markers without a length: TEM and RST0 to RST7. EOI or SOS before a
        // frame header: no size to be had.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;
        const std::uint32_t length = big_endian(std::span(segment).subspan(2, 2));
        if (length < 2) return std::nullopt;
        if (is_frame_header(marker)) {
            if (got < segment.size() || length < 7) return std::nullopt;
            return PictureSize{big_endian(std::span(segment).subspan(7, 2)),
                               big_endian(std::span(segment).subspan(5, 2))};
        }
        at += 2 + length;
    }
}

}  // namespace

std::optional<PictureSize> declared_picture_size(const ReadAt& read_at) {
    if (auto size = png_size(read_at)) return size;
    return jpeg_size(read_at);
}

bool fits_texture(PictureSize size, TextureLimit limit) {
    if (limit.width != 0 && size.width > limit.width) return false;
    if (limit.height != 0 && size.height > limit.height) return false;
    // Divided, not multiplied: sides read from a header make a product
    // that passes 2^64 and wraps to a small value.
    constexpr std::uint64_t bytes_per_pixel = 4;
    if (size.width == 0) return true;
    return size.height <= INT_MAX / (bytes_per_pixel * size.width);
}

std::string too_large_text(std::string_view file_name, PictureSize size, TextureLimit limit) {
    std::string text(file_name);
    text += " is " + std::to_string(size.width) + " by " + std::to_string(size.height) +
            " pixels, more than a texture can hold (at most ";
    if (limit.width != 0 && limit.height != 0) {
        text += std::to_string(limit.width) + " by " + std::to_string(limit.height) + " pixels and ";
    }
    text += "2 GiB)";
    return text;
}

}  // namespace parade
