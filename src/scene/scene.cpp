// SPDX-License-Identifier: Zlib
#include "scene/scene.hpp"

#include <algorithm>

namespace parade {
namespace {

// Builds the frame's fixed geometry once, then moves only the figures' x. The constructor sets
// textures, rectangles and flips, update() rewrites x from the tick count, and draw_list() copies
// the result out, so update() comes before draw_list() in each frame.
constexpr std::uint32_t background_side = 640;
constexpr std::uint32_t figure_side = 92;
constexpr Point figure_centre{-64, 220};
constexpr int mirrored_figure = 1;
constexpr int marines_figure = 5;

}  // namespace

SDL_Rect make_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    // A zero width or height becomes 1, so no rectangle is empty.
    return SDL_Rect{clamped_position(x), clamped_position(y), clamped_size(w), clamped_size(h)};
}

Scene::Scene(SDL_Texture* image, SDL_Texture* image_marines, SDL_Texture* image_bg)
    : background_(image_bg),
      background_source_(make_rect(0, 0, background_side, background_side)),
      background_destination_(make_rect(0, 0, background_side, background_side)),
      figures_{} {
    for (int i = 0; i < figure_count; ++i) {
        Figure& figure = figures_.at(static_cast<std::size_t>(i));
        figure.texture = i == marines_figure ? image_marines : image;
        figure.source = make_rect(0, 0, figure_side, figure_side);
        figure.destination = make_rect(0, 0, figure_side, figure_side);
        const Point corner = centred_corner(figure_centre, figure.destination.w, figure.destination.h);
        // With side 92 the corner is (-110, 174); all six figures share this x until the first
        // update().
        figure.destination.x = corner.x;
        figure.destination.y = corner.y;
        figure.flip = i == mirrored_figure ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE;
    }
}

void Scene::update(std::uint32_t ticks) {
    const std::int32_t offset = row_offset(ticks);
    for (int i = 0; i < figure_count; ++i) {
        // Assigned, not added to, so skipped or repeated ticks cause no drift.
        figures_.at(static_cast<std::size_t>(i)).destination.x = figure_x(offset, i);
    }
}

std::array<DrawItem, draw_count> Scene::draw_list() const {
    std::array<DrawItem, draw_count> items{};
    items[0] = DrawItem{background_, background_source_, background_destination_, SDL_FLIP_NONE};
    // Fills items 1 to 6 exactly; draw_count must stay one more than figure_count.
    std::ranges::copy(figures_, items.begin() + 1);
    return items;
}

}  // namespace parade
