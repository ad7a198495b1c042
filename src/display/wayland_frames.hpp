// SPDX-License-Identifier: Zlib
#pragma once
// What the first bytes a compositor sends must be, free of the connection.

#include <array>
#include <cstdint>

namespace parade {

// Whether a message header frames a message: an object's id (not 0, none
// of the compositor's own range yet), a size that counts the 8-byte
// header, in whole 32-bit words and within the protocol's 4096 bytes.
// Bytes that frame none would keep libwayland waiting for the rest, or
// spinning over it, for ever.
constexpr bool frames_a_message(const std::array<std::uint32_t, 2>& header) {
    constexpr std::uint32_t first_compositor_id = 0xFF000000;
    constexpr std::uint32_t header_size = 8;
    constexpr std::uint32_t largest_message = 4096;
    const std::uint32_t object = header[0];
    const std::uint32_t size = header[1] >> 16U;
    return object != 0 && object < first_compositor_id && size >= header_size && size % 4 == 0 &&
           size <= largest_message;
}

}  // namespace parade
