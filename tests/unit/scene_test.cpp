// SPDX-License-Identifier: Zlib
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>

#include "scene/layout.hpp"
#include "scene/scene.hpp"

namespace {

using parade::row_offset;

struct TickCase {
    std::uint32_t ticks;
    std::int32_t offset;
};

// The row moves one place every 14 ms and starts over after 768 places, which is 10752 ms: tick
// 126 gives 126 / 14 = 9, and tick 10751 gives the last place, 767.
TEST(RowOffset, FollowsTheTickCount) {
    constexpr std::uint32_t two31 = 1U << 31;
    constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    // At 2^31 the quotient by 14 is 153391689, which leaves 585 after division by 768; a signed
    // reading would go negative there. The last tick before the wrap gives 402, so the row jumps
    // from there to 0.
    const TickCase cases[] = {
        {0, 0},
        {13, 0},
        {14, 1},
        {126, 9},
        {768 * 14 - 1, 767},
        {768 * 14, 0},
        {768 * 14 + 13, 0},
        {768 * 14 + 14, 1},
        // Read as unsigned: the row keeps walking past 2^31 ms ...
        {two31 - 1, 585},
        {two31, 585},
        {two31 + 14, 586},
        // ... and at the 32-bit wrap starts again from its first places.
        {max - 13, 306783377 % 768},
        {max, 306783378 % 768},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(row_offset(c.ticks), c.offset) << c.ticks;
    }
    // The wrap lands on offset 0, as at tick 0.
    EXPECT_EQ(row_offset(max + 1U), 0);
}

TEST(RowOffset, StaysWithinACycleAndNeverHidesTheRowForLong) {
    // Sampled over the whole 32-bit range: offsets 0 to 767 only.
    for (std::uint64_t t = 0; t <= 0xFFFFFFFFULL; t += 9973 * 14 + 5) {
        // The cast loses nothing, since t is at most 0xFFFFFFFF here. The counter itself needs 64
        // bits: a 32-bit one could not exceed that bound, and the loop would not end.
        const auto r = row_offset(static_cast<std::uint32_t>(t));
        // An assertion that ends the test, so a broken range gives one message and not one for
        // each of some thirty thousand samples.
        ASSERT_GE(r, 0) << t;
        ASSERT_LE(r, 767) << t;
    }
}

// Half of 92 is 46, so -64 and 220 become -110 and 174. Odd sizes drop the half: 5 takes off 2,
// and 3 takes off 1. The last case would fall 2 below the lowest position and is held there.
TEST(Layout, CentringTakesOffHalfTheSizeTruncatedAndHoldsTheCorner) {
    EXPECT_EQ(parade::centred_corner({-64, 220}, 92, 92).x, -110);
    EXPECT_EQ(parade::centred_corner({-64, 220}, 92, 92).y, 174);
    EXPECT_EQ(parade::centred_corner({0, 0}, 5, 3).x, -2);
    EXPECT_EQ(parade::centred_corner({0, 0}, 5, 3).y, -1);
    EXPECT_EQ(parade::centred_corner({parade::min_position, 0}, 4, 1).x, parade::min_position);
}

// Sizes are held to at least 1, so a width of 0 becomes 1. The height of 4,000,000,000 is more
// than the signed int in an SDL_Rect can hold, so it has to be limited before it is stored.
TEST(Layout, ValuesAreHeldWithinTheirRanges) {
    EXPECT_EQ(parade::clamped_position(-2'000'000'000LL), parade::min_position);
    EXPECT_EQ(parade::clamped_position(2'000'000'000LL), parade::max_position);
    EXPECT_EQ(parade::clamped_position(-767 - 600), -1367);
    EXPECT_EQ(parade::clamped_size(0), 1);
    EXPECT_EQ(parade::clamped_size(92), 92);
    EXPECT_EQ(parade::clamped_size(0xFFFFFFFFU), parade::max_size);
    const SDL_Rect r = parade::make_rect(-1, 2, 0, 4'000'000'000U);
    EXPECT_EQ(r.x, -1);
    EXPECT_EQ(r.y, 2);
    EXPECT_EQ(r.w, 1);
    EXPECT_EQ(r.h, parade::max_size);
}

// Distinct stand-ins for the three textures; the scene only passes them on.
std::array<int, 3> texture_storage{};
// The pointers serve only as identities to compare and must not reach a call that uses a real
// texture. An index outside 0 to 2 throws from at().
SDL_Texture* texture(int i) { return reinterpret_cast<SDL_Texture*>(&texture_storage.at(static_cast<std::size_t>(i))); }

// Before any update the six figures share one place, the corner that centring 92 by 92 on (-64,
// 220) gives. The spacing of 100 between them shows only in the draw list after an update.
TEST(Scene, LayoutPutsAllSixFiguresAtMinus110And174Sized92By92) {
    parade::Scene scene(texture(0), texture(1), texture(2));
    const auto& figures = scene.figures();
    for (int i = 0; i < 6; ++i) {
        const auto& f = figures.at(static_cast<std::size_t>(i));
        EXPECT_EQ(f.destination.x, -110);
        EXPECT_EQ(f.destination.y, 174);
        EXPECT_EQ(f.destination.w, 92);
        EXPECT_EQ(f.destination.h, 92);
    }
}

TEST(Scene, DrawListAfterUpdate) {
    parade::Scene scene(texture(0), texture(1), texture(2));
    scene.update(126);
    const auto items = scene.draw_list();
    // Ends the test on a wrong count, because items[0] below is read without a bounds check.
    ASSERT_EQ(items.size(), 7U);
    EXPECT_EQ(items[0].texture, texture(2));
    EXPECT_EQ(items[0].flip, SDL_FLIP_NONE);
    for (const SDL_Rect& r : {items[0].source, items[0].destination}) {
        EXPECT_EQ(r.x, 0);
        EXPECT_EQ(r.y, 0);
        EXPECT_EQ(r.w, 640);
        EXPECT_EQ(r.h, 640);
    }
    for (std::size_t i = 1; i < 7; ++i) {
        SCOPED_TRACE(i);
        const auto& item = items.at(i);
        EXPECT_EQ(item.texture, i == 6 ? texture(1) : texture(0));
        EXPECT_EQ(item.flip, i == 2 ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE);
        EXPECT_EQ(item.source.x, 0);
        EXPECT_EQ(item.source.y, 0);
        EXPECT_EQ(item.source.w, 92);
        EXPECT_EQ(item.source.h, 92);
        // Tick 126 gives offset 9, and each item stands 100 further left than the one before: item
        // 1 at -91, item 6 at -591.
        EXPECT_EQ(item.destination.x, 9 - 100 * static_cast<int>(i));
        EXPECT_EQ(item.destination.y, 174);
        EXPECT_EQ(item.destination.w, 92);
        EXPECT_EQ(item.destination.h, 92);
    }
}

TEST(Scene, UpdateChangesOnlyTheDestinationX) {
    struct Case {
        std::uint32_t ticks;
        std::array<int, 6> x;
    };
    // Each x is the row offset less 100 times the figure's place, counted from 1. Tick 10751 has
    // offset 767, so the first is at 667; at 2^31 the offset 585 puts the last at -15.
    const Case cases[] = {
        {0, {-100, -200, -300, -400, -500, -600}},
        {14, {-99, -199, -299, -399, -499, -599}},
        {10751, {667, 567, 467, 367, 267, 167}},
        {10752, {-100, -200, -300, -400, -500, -600}},
        {(1U << 31) - 1, {485, 385, 285, 185, 85, -15}},
        {1U << 31, {485, 385, 285, 185, 85, -15}},
    };
    // One scene serves all the cases in turn, so a position that built up from update to update
    // would fail: tick 10752 has to bring the row back from 667 to -100.
    parade::Scene scene(texture(0), texture(1), texture(2));
    const auto before = scene.draw_list();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        scene.update(c.ticks);
        const auto after = scene.draw_list();
        for (std::size_t i = 0; i < 7; ++i) {
            EXPECT_EQ(after.at(i).texture, before.at(i).texture);
            EXPECT_EQ(after.at(i).flip, before.at(i).flip);
            // SDL_Rect is four ints with no padding, so comparing the bytes compares the four
            // fields.
            EXPECT_EQ(std::memcmp(&after.at(i).source, &before.at(i).source, sizeof(SDL_Rect)), 0);
            EXPECT_EQ(after.at(i).destination.y, before.at(i).destination.y);
            EXPECT_EQ(after.at(i).destination.w, before.at(i).destination.w);
            EXPECT_EQ(after.at(i).destination.h, before.at(i).destination.h);
            // The expected list holds the six figures only, so item i matches entry i - 1 and item
            // 0 has no entry.
            if (i > 0) {
                EXPECT_EQ(after.at(i).destination.x, c.x.at(i - 1));
            }
        }
    }
}

}  // namespace
