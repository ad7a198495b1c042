// SPDX-License-Identifier: Zlib
// SIGTERM and SIGINT against the SDL double: they reach the program at
// every library call it makes; one that comes during start-up, during the
// loop or during the release ends the program normally, after the frame
// it came in (or the next, when it came after that frame's drain); a
// start-up stuck after one ends by that signal.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "harness.hpp"

namespace {

using fake::Calls;
using fake::count_calls;

using fake::normal_release;

class StopSignals : public fake::Test {};

TEST_F(StopSignals, ReachTheProgramAtEveryLibraryCallOnEveryPath) {
    struct Path {
        const char* name;
        void (*setup)();
    };
    const Path paths[] = {
        {"normal end", [] { fake::state().events.push_back(fake::quit_event()); }},
        {"failed renderer", [] { fake::fail("SDL_CreateRenderer"); }},
        {"missing picture", [] { fake::fail("IMG_LoadTexture(image_bg.png)"); }},
        {"failing copy", [] { fake::fail("SDL_RenderCopyEx", "no", 9); }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        fake::reset();
        path.setup();
        const fake::Run run = fake::run_program();
        ASSERT_FALSE(run.calls.empty());
        for (const auto& c : run.calls) EXPECT_TRUE(c.stop_signals_reach_the_program) << c.text;
    }
}

// Raises `sig` when the `nth` call beginning with `prefix` is made.
void raise_at(const std::string& prefix, int sig, int nth = 1) {
    fake::state().hooks[prefix] = [sig, nth, seen = 0]() mutable {
        if (++seen == nth) std::raise(sig);
    };
}

TEST_F(StopSignals, OneThatComesAnyTimeEndsItAfterAFrameWithTheNormalRelease) {
    struct Case {
        const char* name;
        const char* at;
        int nth;
        int sig;
        int presents;  // frames drawn and shown before the end
    };
    const Case cases[] = {
        {"as start-up begins", "SDL_Init", 1, SIGTERM, 1},
        {"as the window opens", "SDL_CreateWindow", 1, SIGINT, 1},
        {"as the last picture loads", "IMG_LoadTexture(renderer, \"image_bg.png\")", 1, SIGTERM, 1},
        {"in the first frame's drain", "SDL_PollEvent", 1, SIGINT, 1},
        {"in the third frame's pause", "nanosleep", 3, SIGTERM, 4},
        {"twice, in the second frame", "SDL_RenderCopyEx", 8, SIGINT, 3},
        {"during the release", "SDL_DestroyTexture(texture:image_bg.png)", 1, SIGTERM, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::reset();
        raise_at(c.at, c.sig, c.nth);
        if (std::string(c.name).starts_with("twice")) raise_at("SDL_RenderClear", SIGTERM, 2);
        // The release case needs an end of its own; a signal ends the others.
        if (std::string(c.name) == "during the release") fake::state().events.push_back(fake::quit_event());
        const fake::Run run = fake::run_program();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "");
        const Calls calls = fake::call_texts();
        EXPECT_EQ(count_calls(calls, "SDL_RenderPresent"), c.presents);
        const auto last_present = std::find(calls.rbegin(), calls.rend(), "SDL_RenderPresent(renderer)");
        ASSERT_NE(last_present, calls.rend());
        // After the last present: its pause, then the ten release calls.
        const Calls tail(last_present.base(), calls.end());
        ASSERT_FALSE(tail.empty());
        EXPECT_EQ(tail.front(), "nanosleep(0, 100000000)");
        EXPECT_EQ(Calls(tail.begin() + 1, tail.end()), normal_release);
    }
}

// A start-up step that never returns after a stop: the process ends by the
// signal itself, once the deadline has passed.
TEST(StopSignalsDeathTest, AStartUpStuckAfterAStopEndsByThatSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                fake::reset();
                fake::state().hooks["IMG_LoadTexture(renderer, \"image_marines.png\")"] = [sig] {
                    std::raise(sig);
                    for (;;) pause();  // stuck, as in open() of a FIFO
                };
                fake::run_program();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(sig), "");
    }
}

}  // namespace
