// SPDX-License-Identifier: Zlib
#pragma once
// The scene's arithmetic, free of SDL: the bounds every rectangle value is
// held within, centring, and the row offset for a tick count.

#include <cstdint>

namespace parade {

inline constexpr std::int32_t min_position = -1073741824;
inline constexpr std::int32_t max_position = 1073741823;
inline constexpr std::int32_t min_size = 1;
inline constexpr std::int32_t max_size = 1073741823;

// The value clamped into the position range, or into the size range.
std::int32_t clamped_position(std::int64_t value);
std::int32_t clamped_size(std::uint32_t value);

struct Point {
    std::int32_t x;
    std::int32_t y;
};

// Top-left corner of a w by h rectangle centred on `centre`; the halving
// truncates toward zero.
Point centred_corner(Point centre, std::int32_t w, std::int32_t h);

inline constexpr std::uint32_t ms_per_step = 14;     // one pixel every 14 ms
inline constexpr std::int32_t steps_per_cycle = 768;  // back to the start every 10752 ms

// How far the row has walked at `ticks` milliseconds: 0 to 767.
std::int32_t row_offset(std::uint32_t ticks);

inline constexpr int figure_count = 6;
inline constexpr std::int32_t figure_spacing = 100;

// Destination x of figure `index` (0 to 5) at row offset `offset`.
std::int32_t figure_x(std::int32_t offset, int index);

}  // namespace parade
