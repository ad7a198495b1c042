// SPDX-License-Identifier: Zlib
#include "scene/layout.hpp"

#include <algorithm>

namespace parade {

std::int32_t clamped_position(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, min_position, max_position));
}

std::int32_t clamped_size(std::uint32_t value) {
    return static_cast<std::int32_t>(std::clamp<std::uint32_t>(value, min_size, max_size));
}

Point centred_corner(Point centre, std::int32_t w, std::int32_t h) {
    return {clamped_position(std::int64_t{centre.x} - w / 2), clamped_position(std::int64_t{centre.y} - h / 2)};
}

std::int32_t row_offset(std::uint32_t ticks) {
    // The count is taken as unsigned: read as signed it would hide the row
    // for the 24.86 days after 2^31 ms. At the 32-bit wrap the row starts
    // again from its first places, as at the start of any cycle.
    return static_cast<std::int32_t>((ticks / ms_per_step) % steps_per_cycle);
}

std::int32_t figure_x(std::int32_t offset, int index) {
    return clamped_position(std::int64_t{offset} - std::int64_t{figure_spacing} * (index + 1));
}

}  // namespace parade
