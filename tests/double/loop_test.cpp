// SPDX-License-Identifier: Zlib
// The frame loop against the SDL double: the calls of one frame, the drain
// and the stop rule, the pause.

#include <gtest/gtest.h>

#include "failures.hpp"
#include "in_process.hpp"

namespace {

using sdl_double::Calls;
using sdl_double::count_calls;
using sdl_double::fail;

class FrameLoop : public sdl_double::Test {};

// The calls from the first poll up to the first call of the release.
Calls loop_calls() {
    // The search for the release starts at the first poll, so a texture destroyed before the loop
    // would not end the range early. If nothing was polled, both iterators are the end and the
    // result is empty.
    const Calls all = sdl_double::call_texts();
    const auto first = std::find(all.begin(), all.end(), "SDL_PollEvent()");
    const auto release = std::find_if(first, all.end(), [](const std::string& c) {
        return c.starts_with("SDL_DestroyTexture");
    });
    return {first, release};
}

TEST_F(FrameLoop, OneFrameMakesItsCallsInOrder) {
    // The quit is taken by the first poll and the second finds the queue empty. The frame is still
    // drawn, presented and followed by its pause, which is why the whole list is expected.
    sdl_double::state().events.push_back(sdl_double::quit_event());
    sdl_double::state().ticks = {126};  // offset 9: figure 0 at x = -91
    sdl_double::run_program();
    const Calls expected{
        "SDL_PollEvent()",
        "SDL_PollEvent()",
        "SDL_GetTicks()",
        "SDL_RenderClear(renderer)",
        "SDL_RenderCopyEx(renderer, texture:image_bg.png, {0,0,640,640}, {0,0,640,640}, 0.0, null, 0)",
        "SDL_RenderCopyEx(renderer, texture:image.png, {0,0,92,92}, {-91,174,92,92}, 0.0, null, 0)",
        "SDL_RenderCopyEx(renderer, texture:image.png, {0,0,92,92}, {-191,174,92,92}, 0.0, null, 1)",
        "SDL_RenderCopyEx(renderer, texture:image.png, {0,0,92,92}, {-291,174,92,92}, 0.0, null, 0)",
        "SDL_RenderCopyEx(renderer, texture:image.png, {0,0,92,92}, {-391,174,92,92}, 0.0, null, 0)",
        "SDL_RenderCopyEx(renderer, texture:image.png, {0,0,92,92}, {-491,174,92,92}, 0.0, null, 0)",
        "SDL_RenderCopyEx(renderer, texture:image_marines.png, {0,0,92,92}, {-591,174,92,92}, 0.0, null, 0)",
        "SDL_RenderPresent(renderer)",
        "nanosleep(0, 100000000)",
    };
    EXPECT_EQ(loop_calls(), expected);
}

TEST_F(FrameLoop, PositionsFollowTheTicksOfEachFrame) {
    // Entry n answers the nth SDL_GetTicks call. The expected positions move one pixel for every
    // 14 ticks from x = -100: 14 / 14 = 1 gives -99, and 10751 / 14 = 767 (rounded down) gives
    // 667.
    sdl_double::state().ticks = {0, 14, 10751};
    // The double injects its quit once two frames have been presented, which is noticed in the
    // drain of the third frame. That frame is still drawn, hence three.
    sdl_double::state().frame_limit = 2;  // three frames
    sdl_double::run_program();
    const Calls calls = loop_calls();
    const int copies_per_frame = 7;
    const std::vector<std::string> x_of_figure0{"{-100,174,92,92}", "{-99,174,92,92}", "{667,174,92,92}"};
    int frame = 0;
    int copy = 0;
    for (const auto& c : calls) {
        if (!c.starts_with("SDL_RenderCopyEx")) continue;
        // Each frame copies the background first, then six figures, so the copies numbered 1, 8
        // and 15 from 0 are figure 0.
        if (copy % copies_per_frame == 1) {
            // Stops the test before a fourth frame could index past the three expected positions.
            ASSERT_LT(frame, 3);
            EXPECT_NE(c.find(x_of_figure0[static_cast<std::size_t>(frame)]), std::string::npos) << c;
            ++frame;
        }
        ++copy;
    }
    EXPECT_EQ(frame, 3);
}

struct DrainCase {
    const char* name;
    std::vector<SDL_Event> events;
    bool stops;  // in the first frame
};

TEST_F(FrameLoop, DrainTakesEveryEventAndAppliesTheStopRule) {
    const std::vector<DrainCase> cases{
        {"no events", {}, false},
        {"quit among others",
         {sdl_double::plain_event(SDL_WINDOWEVENT), sdl_double::plain_event(SDL_MOUSEMOTION), sdl_double::quit_event(),
          sdl_double::plain_event(SDL_TEXTINPUT), sdl_double::plain_event(SDL_USEREVENT)},
         true},
        {"escape", {sdl_double::key_event(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)}, true},
        {"escape with shift, ctrl and alt",
         {sdl_double::key_event(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_LSHIFT | KMOD_RCTRL | KMOD_LALT)},
         true},
        {"escape repeated", {sdl_double::key_event(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, 1)}, true},
        {"escape key code, other scan code", {sdl_double::key_event(SDL_KEYDOWN, SDLK_ESCAPE, SDL_SCANCODE_A)}, true},
        {"escape key-up", {sdl_double::key_event(SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)}, false},
        {"other key, escape scan code", {sdl_double::key_event(SDL_KEYDOWN, SDLK_a, SDL_SCANCODE_ESCAPE)}, false},
        {"other key", {sdl_double::key_event(SDL_KEYDOWN, SDLK_q, SDL_SCANCODE_Q)}, false},
    };
    for (const DrainCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp() runs once for the whole test, so each case needs its own reset: events, call
        // counts and the injected quit would otherwise carry over from the case before.
        sdl_double::reset();
        // A plain copy of the events will do, as none of these types carries an allocated string
        // that two owners could free.
        sdl_double::state().events.assign(c.events.begin(), c.events.end());
        sdl_double::state().frame_limit = 2;
        const sdl_double::Run run = sdl_double::run_program();
        EXPECT_EQ(run.status, 0);
        const Calls calls = loop_calls();
        // Every event is polled in the first frame, then one empty poll.
        const auto ticks = std::find(calls.begin(), calls.end(), "SDL_GetTicks()");
        // Only the calls before the first SDL_GetTicks are counted, which is the first frame's
        // drain. With the five events of "quit among others" that makes six polls.
        EXPECT_EQ(count_calls(Calls(calls.begin(), ticks), "SDL_PollEvent()"), static_cast<int>(c.events.size()) + 1);
        // Stopped: that one frame; otherwise the loop goes on until the
        // double injects a quit after two frames.
        EXPECT_EQ(count_calls(calls, "SDL_RenderPresent"), c.stops ? 1 : 3);
        EXPECT_EQ(count_calls(calls, "nanosleep"), c.stops ? 1 : 3);
    }
}

// Every string SDL hands over with an event is given back, and nothing
// else changes: a drop of files or of text, and an extended composition's
// text. A drop's begin and end carry none: what their field holds is left.
TEST_F(FrameLoop, EveryStringAnEventHandsOverIsFreedAndChangesNothing) {
    auto& events = sdl_double::state().events;
    events.push_back(sdl_double::drop_edge_event(SDL_DROPBEGIN));
    events.push_back(sdl_double::drop_event("dropped/picture.png"));
    events.push_back(sdl_double::drop_event("some dropped text", SDL_DROPTEXT));
    events.push_back(sdl_double::drop_edge_event(SDL_DROPCOMPLETE));
    events.push_back(sdl_double::editing_ext_event("a long composition"));
    // No quit is queued, so the double injects one in the second frame's drain, after one present.
    // This shows that none of the five events stops the loop, and gives the two presents checked
    // below.
    sdl_double::state().frame_limit = 1;
    const sdl_double::Run run = sdl_double::run_program();
    EXPECT_EQ(run.status, 0);
    const Calls calls = loop_calls();
    const Calls drain(calls.begin(), std::find(calls.begin(), calls.end(), "SDL_GetTicks()"));
    // Each SDL_free follows the poll that delivered its string. Two polls in a row mean that the
    // event between them had nothing to free: the drop's begin after the first poll and its end
    // after the fourth. The sixth poll finds the queue empty.
    EXPECT_EQ(drain, (Calls{"SDL_PollEvent()", "SDL_PollEvent()", "SDL_free(\"dropped/picture.png\")",
                            "SDL_PollEvent()", "SDL_free(\"some dropped text\")", "SDL_PollEvent()",
                            "SDL_PollEvent()", "SDL_free(\"a long composition\")", "SDL_PollEvent()"}));
    EXPECT_EQ(count_calls(calls, "SDL_RenderPresent"), 2);
}

TEST_F(FrameLoop, InterruptedPauseSleepsOnForTheTimeLeft) {
    sdl_double::state().events.push_back(sdl_double::quit_event());
    // The first pause asks for 100 ms and is interrupted with 40 ms left. The second asks for
    // those 40 ms and is interrupted with the same remainder, and the third runs to its end.
    sdl_double::state().sleep_interruptions = 2;
    sdl_double::run_program();
    const Calls calls = loop_calls();
    const Calls sleeps(std::find(calls.begin(), calls.end(), "nanosleep(0, 100000000)"), calls.end());
    EXPECT_EQ(sleeps, (Calls{"nanosleep(0, 100000000)", "nanosleep(0, 40000000)", "nanosleep(0, 40000000)"}));
}

TEST_F(FrameLoop, FailingClearIssuesNoCopyAndNoPresent) {
    fail("SDL_RenderClear", "gone");
    const sdl_double::Run run = sdl_double::run_program();
    EXPECT_EQ(run.status, 101);
    const Calls calls = loop_calls();
    // The clear comes before the copies, so its failure must leave the rest of the frame undone,
    // the pause included.
    EXPECT_EQ(count_calls(calls, "SDL_RenderCopyEx"), 0);
    EXPECT_EQ(count_calls(calls, "SDL_RenderPresent"), 0);
    EXPECT_EQ(count_calls(calls, "nanosleep"), 0);
}

// The frame loop's failures: each ends the program with its message, then
// the whole normal release. The error value's location is the one every
// start-up failure of that form shares.
TEST_F(FrameLoop, EveryFailureHasItsMessageLocationStatusAndRelease) {
    using sdl_double::ev;
    using sdl_double::Kind;
    using sdl_double::normal_release;
    // The copies are counted across frames, seven to a frame. The 4th is the third figure of the
    // first frame, after the background and two figures; the 12th is the fifth copy of the second
    // frame (12 - 7 = 5).
    const sdl_double::FailureCase cases[] = {
        {"clear", [] { fail("SDL_RenderClear", "lost the context"); }, "Could not clear: lost the context",
         Kind::plain, normal_release, "src/loop/frame_loop.cpp"},
        {"first copy", [] { fail("SDL_RenderCopyEx", "it failed", 1); }, ev + "\"it failed\"", Kind::error_value,
         normal_release},
        {"copy mid-list", [] { fail("SDL_RenderCopyEx", "copy broke", 4); }, ev + "\"copy broke\"",
         Kind::error_value, normal_release},
        {"copy in a later frame", [] { fail("SDL_RenderCopyEx", "it failed", 12); }, ev + "\"it failed\"",
         Kind::error_value, normal_release},
    };
    // A start-up failure is run first to learn the location that the error-value rows below must
    // share, so the test needs no location written out for them.
    const std::string startup_location = sdl_double::check_failure(
        {"F1, for its location", [] { fail("SDL_Init", "no core"); }, ev + "\"no core\"", Kind::error_value, {}});
    for (const auto& c : cases) {
        const std::string location = sdl_double::check_failure(c);
        // The "clear" row is of the plain kind and names its own location, so it is left out of
        // the comparison.
        if (c.kind == Kind::error_value) {
            EXPECT_EQ(location, startup_location) << c.name;
        }
    }
}

}  // namespace
