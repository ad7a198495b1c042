// SPDX-License-Identifier: Zlib
// The display watch against the double: the X library's handlers are in
// place before SDL's first call; a refused request ends the program with
// its diagnostic, except while SDL makes the renderer; a lost X display or
// Wayland connection ends it at once, releasing nothing.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "harness.hpp"
#include "program.hpp"

// Last: the X library's header defines names that others use.
#include <SDL_syswm.h>

namespace {

using fake::Calls;

class DisplayWatch : public fake::Test {};

TEST_F(DisplayWatch, XHandlersAreInPlaceBeforeSdlStarts) {
    fake::state().events.push_back(fake::quit_event());
    const fake::Run run = fake::run_program();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.calls.front().text, "SDL_Init(0x0)");
    EXPECT_TRUE(fake::state().x_watched_at_first_call);
}

// In a death test's child, standard error uncaught: the program ends the
// process itself.
[[noreturn]] void run_uncaught() {
    // Nothing may be released after a loss.
    fake::state().hooks["SDL_Destroy"] = [] { std::_Exit(1); };
    std::_Exit(parade::run_program());
}

// Runs the program, calling `act` at the first call beginning with `at`.
[[noreturn]] void run_and_act_at(const std::string& at, void (*act)()) {
    fake::reset();
    fake::state().hooks[at] = act;
    run_uncaught();
}

void refuse_a_request() {
    XErrorEvent event{};
    event.type = 0;
    event.error_code = 2;  // BadValue
    event.request_code = 55;
    event.minor_code = 3;
    fake::state().x_error_handler(nullptr, &event);
}

void lose_the_x_display() { fake::state().x_io_error_handler(nullptr); }

const char* const location = R"(, src/process/display_watch\.cpp:[0-9]+:[0-9]+)";

TEST(DisplayWatchDeathTest, RefusedRequestEndsItWithTheRequestMinorCodeAndText) {
    // After start-up and in the middle of start-up, once the renderer is
    // made: SDL no longer judges the refusals.
    for (const char* at : {"SDL_PollEvent", "SDL_SetRenderDrawColor"}) {
        SCOPED_TRACE(at);
        EXPECT_EXIT(run_and_act_at(at, refuse_a_request), ::testing::ExitedWithCode(101),
                    std::string("^parade: thread 'main' stopped on a failure: 'The X display refused request "
                                "55\\.3: \"error 2\"'") +
                        location + "\nparade: set PARADE_BACKTRACE=1");
    }
}

TEST(DisplayWatchDeathTest, RefusalWhileSdlMakesTheRendererIsSdls) {
    EXPECT_EXIT(
        {
            fake::reset();
            fake::state().events.push_back(fake::quit_event());
            fake::state().hooks["SDL_CreateRenderer"] = refuse_a_request;
            std::_Exit(fake::run_program().status);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DisplayWatchDeathTest, LostXDisplayEndsItAtOnce) {
    EXPECT_EXIT(run_and_act_at("SDL_RenderPresent", lose_the_x_display), ::testing::ExitedWithCode(101),
                std::string("^parade: thread 'main' stopped on a failure: 'Lost the connection to the X display "
                            "\":7\"'") +
                    location);
}

// A quit request on a Wayland display: a normal end, unless the connection
// has failed; then the loss is reported and nothing is released.
TEST(DisplayWatchDeathTest, QuitOnAFailedWaylandConnectionIsALoss) {
    struct Case {
        int subsystem;
        int error;
        int status;
        const char* err;
    };
    const std::string lost =
        std::string("^parade: thread 'main' stopped on a failure: 'Lost the connection to the Wayland display'") +
        location + "\n";
    const Case cases[] = {
        {SDL_SYSWM_WAYLAND, EPIPE, 101, lost.c_str()},
        {SDL_SYSWM_WAYLAND, 0, 0, "^$"},
        {SDL_SYSWM_X11, EPIPE, 0, "^$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EXIT(
            {
                fake::reset();
                fake::state().events.push_back(fake::quit_event());
                fake::state().wm_subsystem = c.subsystem;
                fake::state().wayland_error = c.error;
                if (c.status == 101) run_uncaught();
                std::_Exit(parade::run_program());
            },
            ::testing::ExitedWithCode(c.status), c.err);
    }
}

// A compositor that hangs up while the program plays: reported at the next
// drain, before SDL is asked for events, with no quit request needed.
TEST(DisplayWatchDeathTest, HungUpWaylandConnectionIsALossBeforeTheNextPoll) {
    EXPECT_EXIT(
        {
            fake::reset();
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::_Exit(2);
            fake::state().wm_subsystem = SDL_SYSWM_WAYLAND;
            fake::state().wayland_fd = ends[0];
            static int peer = -1;
            peer = ends[1];
            fake::state().hooks["SDL_RenderPresent"] = [] { close(peer); };
            // A poll after the hang-up would be the library's chance to spin.
            fake::state().hooks["SDL_PollEvent"] = [] {
                if (fake::count_calls(fake::call_texts(), "SDL_RenderPresent") > 0) std::_Exit(3);
            };
            run_uncaught();
        },
        ::testing::ExitedWithCode(101),
        std::string("^parade: thread 'main' stopped on a failure: 'Lost the connection to the Wayland display'") +
            location);
}

}  // namespace
