// SPDX-License-Identifier: Zlib
// The release, after a normal end and in the particular orders of some
// failures, against the SDL double (every failure's own release is in its
// row: failures.hpp).

#include <gtest/gtest.h>

#include "failures.hpp"
#include "in_process.hpp"

namespace {

using sdl_double::Calls;
using sdl_double::count_calls;
using sdl_double::fail;

using sdl_double::normal_release;

using sdl_double::release_from;

class Release : public sdl_double::Test {};

TEST_F(Release, EscapeInTheFirstFrameGivesTheTenCallsInOrder) {
    sdl_double::state().events.push_back(sdl_double::key_event(SDL_KEYDOWN, SDLK_ESCAPE));
    const sdl_double::Run run = sdl_double::run_program();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    const Calls calls = sdl_double::call_texts();
    const auto present = std::find(calls.begin(), calls.end(), "SDL_RenderPresent(renderer)");
    ASSERT_NE(present, calls.end());
    // After the frame: its pause, then the release and nothing else.
    EXPECT_EQ(*(present + 1), "nanosleep(0, 100000000)");
    EXPECT_EQ(Calls(present + 2, calls.end()), normal_release);
}

// The renderer's failure: SDL's text is read first, then the window is
// given back, then the diagnostic, then the video subsystem and the core.
TEST_F(Release, FailedRendererReadsTheErrorThenGivesTheWindowBackThenReports) {
    fail("SDL_CreateRenderer", "no driver");
    const sdl_double::Run run = sdl_double::run_program();
    Calls tail;
    bool from_renderer = false;
    for (const auto& c : run.calls) {
        from_renderer = from_renderer || c.text.starts_with("SDL_CreateRenderer");
        if (from_renderer) tail.push_back((c.stderr_bytes > 0 ? "after: " : "before: ") + c.text);
    }
    EXPECT_EQ(tail, (Calls{
                        "before: SDL_CreateRenderer(window, -1, 0x2)",
                        "before: SDL_GetError()",
                        "before: SDL_DestroyWindow(window)",
                        "after: SDL_QuitSubSystem(0x20)",
                        "after: SDL_Quit()",
                    }));
    EXPECT_EQ(run.status, 101);
}

TEST_F(Release, FailedRendererWithABadErrorTextReleasesTheWindowAfterTheDiagnostic) {
    fail("SDL_CreateRenderer", "\xc3(");
    const sdl_double::Run run = sdl_double::run_program();
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.after_diagnostic(), release_from("SDL_DestroyWindow(window)"));
}

TEST_F(Release, CopyFailingMidListIssuesTheEarlierCopiesAndPresentsNothing) {
    fail("SDL_RenderCopyEx", "it failed", 4);
    const sdl_double::Run run = sdl_double::run_program();
    const Calls before = run.before_diagnostic();
    EXPECT_EQ(count_calls(before, "SDL_RenderCopyEx"), 4);
    EXPECT_EQ(before.back().substr(0, 16), "SDL_RenderCopyEx");
    for (const auto& c : sdl_double::call_texts()) {
        EXPECT_NE(c, "SDL_RenderPresent(renderer)");
        EXPECT_FALSE(c.starts_with("nanosleep")) << c;
    }
}

TEST_F(Release, LostDiagnosticChangesNothingElse) {
    for (const auto mode : {sdl_double::Stderr::closed, sdl_double::Stderr::broken_pipe}) {
        SCOPED_TRACE(static_cast<int>(mode));
        sdl_double::reset();
        fail("IMG_LoadTexture(image_marines.png)");
        const sdl_double::Run reference = sdl_double::run_program();
        const Calls expected = sdl_double::call_texts();
        sdl_double::reset();
        fail("IMG_LoadTexture(image_marines.png)");
        const sdl_double::Run lost = sdl_double::run_program(mode);
        EXPECT_EQ(lost.status, 101);
        EXPECT_EQ(lost.err, "");
        // A closed descriptor 2 is taken by /dev/null before anything else
        // opens (a display connection that took number 2 would get the
        // diagnostic).
        if (mode == sdl_double::Stderr::closed) {
            EXPECT_EQ(lost.stderr_target, "/dev/null");
        }
        EXPECT_EQ(sdl_double::call_texts(), expected);
        EXPECT_EQ(reference.status, 101);
    }
}

}  // namespace
