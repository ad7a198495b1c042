// SPDX-License-Identifier: Zlib
// The look's connection kept as a sentinel while SDL starts, against the
// double: a compositor that goes then is the loss, told by the kernel or
// found by the crash report; after start-up a crash stays a crash.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "in_process.hpp"
#include "program.hpp"

namespace {

// A compositor that goes while SDL starts: SDL's start-up would crash or
// spin for ever on the dead connection. The program ends with the loss,
// whether the kernel tells it first, SDL's start-up crashes first, or the
// compositor was gone before the kernel could be asked.
// A run to come on a compositor that answers, taken first, and ended by a
// quit request; returns the compositor's end of the connection.
int answering_compositor() {
    sdl_double::reset();
    setenv("WAYLAND_DISPLAY", "parade-test", 1);
    unsetenv("DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    sdl_double::state().compositor = sdl_double::State::Compositor::answers;
    sdl_double::state().events.push_back(sdl_double::quit_event());
    return sdl_double::connect_compositor();
}

// A run to come on a compositor that answers, which goes at the first
// call beginning with `at` (null: before the run); then SDL crashes on it,
// or spins on the dead connection.
void lose_the_compositor_at(const char* at, bool then_crash) {
    static int compositor_end = -1;
    compositor_end = answering_compositor();
    if (at == nullptr) {
        close(compositor_end);
    } else {
        static bool crash = false;
        crash = then_crash;
        sdl_double::state().hooks[at] = [] {
            if (crash) {
                // Before the kernel's word arrives.
                sigset_t io;
                sigemptyset(&io);
                sigaddset(&io, SIGIO);
                sigprocmask(SIG_BLOCK, &io, nullptr);
            }
            close(compositor_end);
            if (crash) raise(SIGSEGV);
            for (;;) pause();  // spinning on the dead connection
        };
    }
}

TEST(WaylandSentinelDeathTest, ACompositorLostInStartUpIsALoss) {
    struct Case {
        const char* name;
        const char* at;
        bool then_crash;
    };
    const Case cases[] = {
        {"the kernel tells", "SDL_CreateWindow", false},
        {"SDL crashes on it", "SDL_CreateRenderer", true},
        {"gone before it could be told", nullptr, false},
    };
    const std::string loss = "^parade: thread 'main' stopped on a failure: 'Lost the connection to the Wayland "
                             "display', src/display/losses\\.cpp:[0-9]+:[0-9]+\n[^\n]+\n$";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                lose_the_compositor_at(c.at, c.then_crash);
                sdl_double::run_uncaught();
            },
            ::testing::ExitedWithCode(101), loss);
    }
}

// The SIGIO that watches the look's connection is the kernel's: one that
// another process sends does what it would have done without the watch,
// ending the program where it was not ignored.
TEST(WaylandSentinelDeathTest, ASigioFromAnotherProcessDoesWhatItWould) {
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "ignored by the caller" : "left at the default action");
        const auto run = [ignored] {
            if (ignored) std::signal(SIGIO, SIG_IGN);
            answering_compositor();
            sdl_double::state().hooks["SDL_RenderPresent"] = [] { kill(getpid(), SIGIO); };
            std::_Exit(parade::run_program());
        };
        if (ignored) {
            EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
        } else {
            EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGIO), "");
        }
    }
}

// After start-up a crash stays a crash, the compositor gone or not: the
// loss is watched for in the frame loop by other means.
TEST(WaylandSentinelDeathTest, ACrashAfterStartUpOnALostCompositorIsACrash) {
    struct Case {
        const char* at;
        const char* phase;
    };
    const Case cases[] = {
        {"SDL_RenderPresent", "the frame loop"},
        {"SDL_DestroyRenderer", "the release"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        EXPECT_EXIT(
            {
                lose_the_compositor_at(c.at, true);
                parade::run_program();  // its standard error is the test's
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGSEGV),
                    std::string("^parade: thread 'main' ended by SIGSEGV \\(11\\) in ") + c.phase +
                        "\n(qemu: [^\n]*\n)?$");
    }
}

}  // namespace
