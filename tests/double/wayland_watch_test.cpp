// SPDX-License-Identifier: Zlib
// The frame loop's Wayland watch against the double: a quit request on a
// failed connection, or a connection that has hung up, is the loss,
// reported before SDL is asked for events, releasing nothing.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "in_process.hpp"
#include "program.hpp"

// Last: the X library's header defines names that others use.
#include <SDL_syswm.h>

namespace {

// Where the Wayland display's loss is reported from.
const char* const wayland_location = R"(, src/display/losses\.cpp:[0-9]+:[0-9]+)";

// A quit request on a Wayland display: a normal end, unless the connection
// has failed; then the loss is reported and nothing is released.
TEST(WaylandWatchDeathTest, QuitOnAFailedWaylandConnectionIsALoss) {
    struct Case {
        int subsystem;
        int error;
        bool in_the_poll;  // the connection fails in the very poll that hands out the quit
        int status;
        const char* err;
    };
    const std::string lost =
        std::string("^parade: thread 'main' stopped on a failure: 'Lost the connection to the Wayland display'") +
        wayland_location + "\n";
    const Case cases[] = {
        {SDL_SYSWM_WAYLAND, EPIPE, false, 101, lost.c_str()},
        {SDL_SYSWM_WAYLAND, EPIPE, true, 101, lost.c_str()},
        {SDL_SYSWM_WAYLAND, 0, false, 0, "^$"},
        {SDL_SYSWM_X11, EPIPE, false, 0, "^$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.in_the_poll ? "failing in the poll" : "failed before");
        EXPECT_EXIT(
            {
                sdl_double::reset();
                sdl_double::state().events.push_back(sdl_double::quit_event());
                sdl_double::state().wm_subsystem = c.subsystem;
                if (c.in_the_poll) {
                    static int error = 0;
                    error = c.error;
                    sdl_double::state().hooks["SDL_PollEvent"] = [] { sdl_double::state().wayland_error = error; };
                } else {
                    sdl_double::state().wayland_error = c.error;
                }
                if (c.status == 101) sdl_double::run_uncaught();
                std::_Exit(parade::run_program());
            },
            ::testing::ExitedWithCode(c.status), c.err);
    }
}

// A compositor that hangs up while the program plays: reported at the next
// drain, before SDL is asked for events, with no quit request needed.
TEST(WaylandWatchDeathTest, HungUpWaylandConnectionIsALossBeforeTheNextPoll) {
    EXPECT_EXIT(
        {
            sdl_double::reset();
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::_Exit(2);
            sdl_double::state().wm_subsystem = SDL_SYSWM_WAYLAND;
            sdl_double::state().wayland_fd = ends[0];
            static int peer = -1;
            peer = ends[1];
            sdl_double::state().hooks["SDL_RenderPresent"] = [] { close(peer); };
            // A poll after the hang-up would be the library's chance to spin.
            sdl_double::state().hooks["SDL_PollEvent"] = [] {
                if (sdl_double::count_calls(sdl_double::call_texts(), "SDL_RenderPresent") > 0) std::_Exit(3);
            };
            sdl_double::run_uncaught();
        },
        ::testing::ExitedWithCode(101),
        std::string("^parade: thread 'main' stopped on a failure: 'Lost the connection to the Wayland display'") +
            wayland_location);
}

}  // namespace
