// SPDX-License-Identifier: Zlib
#pragma once
// The size a PNG or JPEG file says it has, read from its header alone, so
// that a picture too large to ever become a texture is refused before
// anything decodes it (the decoders allocate and address a size taken on
// trust). Pure: the bytes come through `read_at`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace parade {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PictureSize&) const = default;
};

// Fills `into` with the bytes at `offset`; returns how many it got (fewer
// at the end of the file).
using ReadAt = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> into)>;

// The size a PNG (its IHDR) or a JPEG (its first frame header) declares;
// nothing for any other file, or one that ends before saying.
std::optional<PictureSize> declared_picture_size(const ReadAt& read_at);

// The largest texture the renderer takes, 0 for a side it does not limit.
struct TextureLimit {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Whether a picture of `size` can be made into a texture: within the
// renderer's limit, and its 32-bit pixels addressable with the signed
// 32-bit pitch and offsets of SDL's surfaces.
bool fits_texture(PictureSize size, TextureLimit limit);

// The text of the failure for a picture that does not fit.
std::string too_large_text(std::string_view file_name, PictureSize size, TextureLimit limit);

}  // namespace parade
