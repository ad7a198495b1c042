// SPDX-License-Identifier: Zlib
#pragma once
// The background and the row of six figures, and the seven draws of a
// frame. The scene refers to the textures without owning them.

#include <SDL_rect.h>
#include <SDL_render.h>

#include <array>
#include <cstdint>

#include "scene/layout.hpp"

namespace parade {

// One figure: a texture, the region of it drawn, where, and the flip.
// Every draw of a frame, the background's too, is such a copy of a
// texture region, so a draw item is the same type: the draw list holds
// the background as a figure that never moves and is never flipped.
struct Figure {
    SDL_Texture* texture;  // not owned
    SDL_Rect source;
    SDL_Rect destination;
    SDL_RendererFlip flip;
};
using DrawItem = Figure;

// x and y held within the position range, w and h within the size range.
SDL_Rect make_rect(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h);

inline constexpr std::size_t draw_count = 1 + figure_count;

class Scene {
public:
    Scene(SDL_Texture* image, SDL_Texture* image_marines, SDL_Texture* image_bg);

    // Places the figures for a tick count of SDL_GetTicks; only their
    // destination x changes.
    void update(std::uint32_t ticks);

    // Background first, then figures 0 to 5.
    [[nodiscard]] std::array<DrawItem, draw_count> draw_list() const;

    [[nodiscard]] const std::array<Figure, figure_count>& figures() const { return figures_; }

private:
    SDL_Texture* background_;  // not owned
    SDL_Rect background_source_;
    SDL_Rect background_destination_;
    std::array<Figure, figure_count> figures_;
};

}  // namespace parade
