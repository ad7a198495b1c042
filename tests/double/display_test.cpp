// SPDX-License-Identifier: Zlib
// The display watch against the double: the X library's handlers are in
// place before SDL's first call; a refused request ends the program with
// its diagnostic, except while SDL makes the renderer; a lost X display or
// Wayland connection ends it at once, releasing nothing.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "in_process.hpp"
#include "program.hpp"
#include "tunables.hpp"

// Last: the X library's header defines names that others use.
#include <SDL_syswm.h>

namespace {

using sdl_double::Calls;
using sdl_double::Variable;

class DisplayWatch : public sdl_double::Test {};

TEST_F(DisplayWatch, XHandlersAreInPlaceBeforeSdlStarts) {
    sdl_double::state().events.push_back(sdl_double::quit_event());
    const sdl_double::Run run = sdl_double::run_program();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.calls.front().text, "SDL_Init(0x0)");
    EXPECT_TRUE(sdl_double::state().x_watched_at_first_call);
}

// In a death test's child, standard error uncaught: the program ends the
// process itself.
[[noreturn]] void run_uncaught() {
    // Nothing may be released after a loss.
    sdl_double::state().hooks["SDL_Destroy"] = [] { std::_Exit(1); };
    std::_Exit(parade::run_program());
}

// Runs the program, calling `act` at the first call beginning with `at`.
[[noreturn]] void run_and_act_at(const std::string& at, void (*act)()) {
    sdl_double::reset();
    sdl_double::state().hooks[at] = act;
    run_uncaught();
}

void refuse_a_request() { sdl_double::refuse_x_request(2, 55, 3); }  // BadValue

void lose_the_x_display() { sdl_double::lose_x_display(); }

// Where each kind of loss is reported from.
const char* const location = R"(, src/display/x_watch\.cpp:[0-9]+:[0-9]+)";
const char* const wayland_location = R"(, src/display/losses\.cpp:[0-9]+:[0-9]+)";

TEST(DisplayWatchDeathTest, RefusedRequestEndsItWithTheRequestMinorCodeAndText) {
    // After start-up and in the middle of start-up, once the renderer is
    // made: SDL no longer judges the refusals.
    // A server that stays: the refusal, after the wait for a hang-up.
    for (const char* at : {"SDL_PollEvent", "SDL_SetRenderDrawColor"}) {
        SCOPED_TRACE(at);
        EXPECT_EXIT(
            {
                int ends[2];
                if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::_Exit(2);
                sdl_double::reset();
                sdl_double::state().x_fd = ends[0];
                sdl_double::state().hooks[at] = refuse_a_request;
                run_uncaught();
            },
            ::testing::ExitedWithCode(101),
                    std::string("^parade: thread 'main' stopped on a failure: 'The X display refused request "
                                "55\\.3: \"error 2\"'") +
                        location + "\nparade: set PARADE_BACKTRACE=1");
    }
}

// An X server that refuses a request on its way out (Xwayland whose
// compositor has gone): the loss is reported, not the refusal, whether it
// has hung up before the refusal comes or while the program waits to see,
// a signal (handled, harmless) coming in between.
TEST(DisplayWatchDeathTest, ARefusalAsTheServerHangsUpIsTheLoss) {
    for (const bool during_the_wait : {false, true}) {
        SCOPED_TRACE(during_the_wait ? "hangs up during the wait" : "hung up before");
        EXPECT_EXIT(
            {
                sdl_double::reset();
                int ends[2];
                if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::_Exit(2);
                sdl_double::state().x_fd = ends[0];
                static int server_end = -1;
                server_end = ends[1];
                if (during_the_wait) {
                    static volatile std::sig_atomic_t interrupted = 0;
                    std::signal(SIGUSR1, [](int) { interrupted = 1; });
                    sdl_double::state().hooks["SDL_PollEvent"] = [] {
                        std::thread([main = pthread_self()] {
                            // Not asleep: the double's nanosleep returns at once.
                            const auto start = std::chrono::steady_clock::now();
                            const auto after = [start](int ms) {
                                while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms)) {
                                }
                            };
                            after(50);  // well inside the wait
                            pthread_kill(main, SIGUSR1);
                            while (interrupted == 0) {
                            }
                            close(server_end);
                        }).detach();
                        refuse_a_request();
                    };
                } else {
                    sdl_double::state().hooks["SDL_PollEvent"] = [] {
                        close(server_end);
                        refuse_a_request();
                    };
                }
                run_uncaught();
            },
            ::testing::ExitedWithCode(101),
            std::string("^parade: thread 'main' stopped on a failure: 'Lost the connection to the X display "
                        "\":7\"'") +
                location);
    }
}

TEST(DisplayWatchDeathTest, RefusalWhileSdlMakesTheRendererIsSdls) {
    EXPECT_EXIT(
        {
            sdl_double::reset();
            sdl_double::state().events.push_back(sdl_double::quit_event());
            sdl_double::state().hooks["SDL_CreateRenderer"] = refuse_a_request;
            std::_Exit(sdl_double::run_program().status);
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
            run_uncaught();
        },
        ::testing::ExitedWithCode(101),
        std::string("^parade: thread 'main' stopped on a failure: 'Lost the connection to the Wayland display'") +
            wayland_location);
}

// Where SDL reaches Wayland first, the program looks at the compositor
// through a connection of its own before SDL starts: a broken one is
// reported as lost, one without a seat where the running SDL crashes
// without one; anything else is left to SDL. The look's connection is
// kept to the end of the release.
TEST_F(DisplayWatch, ACompositorIsLookedAtBeforeSdlStarts) {
    using Compositor = sdl_double::State::Compositor;
    const Calls look{"wl_display_connect(null)", "wl_proxy_marshal_flags(1)", "wl_display_flush()",
                     "wl_display_roundtrip()", "wl_proxy_destroy()"};
    Calls look_and_version = look;
    look_and_version.emplace_back("SDL_GetVersion()");
    struct Case {
        const char* name;
        Compositor compositor;
        bool seat;
        SDL_version sdl;
        const char* display;         // DISPLAY
        const char* wayland_socket;  // WAYLAND_SOCKET
        Calls calls_before_sdl;
        std::string failure;  // the diagnostic's message; empty: it plays
        const char* wayland_display = "parade-test";  // WAYLAND_DISPLAY
        bool at_the_usual_place = false;  // a socket at the runtime folder's wayland-0
        const char* reported_in = "losses";  // the failure's file in src/display
    };
    const SDL_version old_sdl{2, 26, 5};
    const SDL_version new_sdl{2, 32, 4};
    const Case cases[] = {
        {"hangs up or answers garbage", Compositor::breaks, true, old_sdl, nullptr, nullptr, look,
         "Lost the connection to the Wayland display"},
        {"no seat, an SDL that needs one", Compositor::answers, false, old_sdl, nullptr, nullptr, look_and_version,
         "The Wayland display has no input seat, without which SDL 2.26.5 cannot start", "parade-test", false,
         "display_plan"},
        {"no seat, an SDL that copes", Compositor::answers, false, new_sdl, nullptr, nullptr, look_and_version, ""},
        {"a seat", Compositor::answers, true, old_sdl, nullptr, nullptr, look, ""},
        {"none to connect to: SDL's to say", Compositor::none, true, old_sdl, nullptr, nullptr,
         {"wl_display_connect(null)"}, ""},
        // X11 tried first: only the look at the screens (display_test's
        // scaled-screen cases), which finds none here.
        {"an X display, tried first", Compositor::none, true, old_sdl, ":7", nullptr, {"wl_display_connect(null)"},
         ""},
        {"a descriptor handed over, for SDL alone", Compositor::breaks, true, old_sdl, nullptr, "5", {}, ""},
        // Unnamed, libwayland's default: the runtime folder's wayland-0.
        {"unnamed, at the usual place", Compositor::breaks, true, old_sdl, nullptr, nullptr, look,
         "Lost the connection to the Wayland display", nullptr, true},
        {"unnamed, nothing at the usual place", Compositor::breaks, true, old_sdl, nullptr, nullptr, {}, "",
         nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_double::reset();
        const sdl_double::Folder runtime;
        if (c.at_the_usual_place) std::fclose(std::fopen((runtime.path() + "/wayland-0").c_str(), "w"));
        const Variable runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
        const Variable wayland("WAYLAND_DISPLAY", c.wayland_display);
        const Variable x("DISPLAY", c.display);
        const Variable handed_over("WAYLAND_SOCKET", c.wayland_socket);
        const Variable drivers("SDL_VIDEODRIVER", nullptr);
        sdl_double::state().compositor = c.compositor;
        sdl_double::state().compositor_has_seat = c.seat;
        sdl_double::state().sdl_version = c.sdl;
        sdl_double::state().events.push_back(sdl_double::quit_event());
        const sdl_double::Run run = sdl_double::run_program();
        Calls calls = sdl_double::call_texts();
        const bool connected = !c.calls_before_sdl.empty() && c.compositor != Compositor::none;
        if (connected) {
            // The look's connection goes last, after the diagnostic.
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.back(), "wl_display_disconnect()");
            calls.pop_back();
        }
        const auto sdl_starts = std::find(calls.begin(), calls.end(), "SDL_Init(0x0)");
        EXPECT_EQ(Calls(calls.begin(), sdl_starts), c.calls_before_sdl);
        if (c.failure.empty()) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            ASSERT_NE(sdl_starts, calls.end());
            if (connected) {
                EXPECT_EQ(calls.back(), "SDL_Quit()");
            }
            continue;
        }
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(sdl_starts, calls.end());
        EXPECT_TRUE(run.first_line().starts_with("parade: thread 'main' stopped on a failure: '" + c.failure +
                                                 "', src/display/" + c.reported_in + ".cpp:"))
            << run.first_line();
        EXPECT_EQ(run.after_diagnostic(), Calls{"wl_display_disconnect()"});
    }
}

// A compositor whose first bytes frame no message is no display: reported
// as lost before libwayland waits on it (for the rest of a message that
// never comes, or spinning over it); SDL never starts. A frame at the
// protocol's limits is a message, and is left to libwayland.
TEST_F(DisplayWatch, ACompositorWhoseBytesFrameNoMessageIsLost) {
    using sdl_double::wayland_header;
    struct Case {
        const char* name;
        std::string first_bytes;
        bool lost;
    };
    const Case cases[] = {
        {"garbage", std::string(64, '\xDE'), true},
        {"object 0", wayland_header(0, 8, 0), true},
        {"shorter than its header", wayland_header(2, 4, 0), true},
        {"not in whole words", wayland_header(2, 30, 0), true},
        {"longer than the protocol allows", wayland_header(2, 4100, 0), true},
        {"an object of the compositor's", wayland_header(0xFF000000U, 8, 0), true},
        {"the smallest message", wayland_header(1, 8, 1), false},
        {"the largest message", wayland_header(3, 4096, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_double::reset();
        const Variable wayland("WAYLAND_DISPLAY", "parade-test");
        const Variable x("DISPLAY", nullptr);
        const Variable drivers("SDL_VIDEODRIVER", nullptr);
        sdl_double::state().compositor = sdl_double::State::Compositor::answers;
        const int compositor_end = sdl_double::connect_compositor(c.first_bytes);
        sdl_double::state().events.push_back(sdl_double::quit_event());
        const sdl_double::Run run = sdl_double::run_program();
        close(compositor_end);
        close(sdl_double::state().wayland_fd);
        const Calls calls = sdl_double::call_texts();
        EXPECT_EQ(sdl_double::count_calls(calls, "wl_display_roundtrip()"), c.lost ? 0 : 1);
        EXPECT_EQ(sdl_double::count_calls(calls, "SDL_Init(0x0)"), c.lost ? 0 : 1);
        EXPECT_EQ(run.status, c.lost ? 101 : 0) << run.err;
        if (c.lost) {
            EXPECT_TRUE(run.first_line().starts_with(
                "parade: thread 'main' stopped on a failure: 'Lost the connection to the Wayland display', "
                "src/display/losses.cpp:"))
                << run.first_line();
        }
    }
}

// A folder of libdecor's plugins, with one (an empty file is enough to be
// seen) or none; gone with the object.
class PluginFolder {
public:
    explicit PluginFolder(bool with_plugin) {
        if (with_plugin) std::fclose(std::fopen((path() + "/libdecor-cairo.so").c_str(), "w"));
    }
    const std::string& path() const { return folder_.path(); }

private:
    sdl_double::Folder folder_;
};

// On a compositor that draws decorations itself, an SDL that would leave
// the fixed window size open to it is told, before it starts, to frame the
// window with libdecor where a plugin is there to draw it; nothing changes
// elsewhere, nor where the user has chosen.
TEST_F(DisplayWatch, ADecoratingCompositorGetsTheWindowFramedByLibdecor) {
    struct Case {
        const char* name;
        bool decorates;
        SDL_version sdl;
        const char* display;  // DISPLAY
        const char* chosen;   // SDL_VIDEO_WAYLAND_PREFER_LIBDECOR before the run
        const char* at_init;  // the same when SDL starts
        bool version_asked;
        bool plugin = true;   // a libdecor plugin installed
    };
    const SDL_version old_sdl{2, 26, 5};
    const SDL_version new_sdl{2, 32, 4};
    const Case cases[] = {
        {"decorating, an SDL that leaves the size open", true, old_sdl, nullptr, nullptr, "1", true},
        {"decorating, an SDL that fixes it", true, new_sdl, nullptr, nullptr, nullptr, true},
        {"decorating, the user's choice", true, old_sdl, nullptr, "0", "0", true},
        {"not decorating: libdecor's already", false, old_sdl, nullptr, nullptr, nullptr, false},
        {"an X display, tried first", true, old_sdl, ":7", nullptr, nullptr, false},
        {"decorating, no plugin to draw a frame", true, old_sdl, nullptr, nullptr, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_double::reset();
        const Variable wayland("WAYLAND_DISPLAY", "parade-test");
        const Variable x("DISPLAY", c.display);
        const Variable drivers("SDL_VIDEODRIVER", nullptr);
        const Variable chosen("SDL_VIDEO_WAYLAND_PREFER_LIBDECOR", c.chosen);
        const PluginFolder plugins(c.plugin);
        const Variable plugin_dir("LIBDECOR_PLUGIN_DIR", plugins.path().c_str());
        sdl_double::state().compositor = sdl_double::State::Compositor::answers;
        sdl_double::state().compositor_decorates = c.decorates;
        sdl_double::state().sdl_version = c.sdl;
        std::optional<std::string> at_init;
        sdl_double::state().hooks["SDL_Init("] = [&at_init] {
            const char* value = std::getenv("SDL_VIDEO_WAYLAND_PREFER_LIBDECOR");
            at_init = value == nullptr ? std::optional<std::string>() : std::optional<std::string>(value);
        };
        sdl_double::state().events.push_back(sdl_double::quit_event());
        const sdl_double::Run run = sdl_double::run_program();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(at_init, c.at_init == nullptr ? std::optional<std::string>() : std::optional<std::string>(c.at_init));
        const Calls calls = sdl_double::call_texts();
        const auto sdl_starts = std::find(calls.begin(), calls.end(), "SDL_Init(0x0)");
        EXPECT_EQ(std::count(calls.begin(), sdl_starts, "SDL_GetVersion()"), c.version_asked ? 1 : 0);
    }
}

// A run that quits at its first frame, and what SDL_VIDEODRIVER held as
// SDL started ("(unset)": nothing).
struct RunAndDrivers {
    sdl_double::Run run;
    std::string at_init;
};
RunAndDrivers run_noting_drivers_at_sdl_start() {
    std::string at_init;
    sdl_double::state().hooks["SDL_Init("] = [&at_init] {
        const char* value = std::getenv("SDL_VIDEODRIVER");
        at_init = value == nullptr ? "(unset)" : value;
    };
    sdl_double::state().events.push_back(sdl_double::quit_event());
    sdl_double::Run run = sdl_double::run_program();
    return {std::move(run), std::move(at_init)};
}

// A compositor of its own process, at the far end of the look's
// connection, that takes its time to answer: busy on a processor for
// 1.5 s (past the look's wait) and then answering, blocked for good, or
// busy for good.
enum class Lateness { busy_then_answers, blocked, busy_for_ever };
class LateCompositor {
public:
    explicit LateCompositor(Lateness lateness) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = "parade-late-compositor-" + std::to_string(getpid());
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        const std::string header = sdl_double::registry_event_header();
        pid_ = fork();
        if (pid_ == 0) {
            // Listening here: the connection's peer is this process.
            const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
                listen(listener, 1) != 0) {
                std::_Exit(1);
            }
            const int peer = accept(listener, nullptr, nullptr);
            if (lateness == Lateness::blocked) pause();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            while (lateness == Lateness::busy_for_ever || std::chrono::steady_clock::now() < until) {
            }
            if (write(peer, header.data(), header.size()) != static_cast<ssize_t>(header.size())) std::_Exit(1);
            pause();
        }
        if (pid_ < 0) std::abort();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fd_ < 0 && std::chrono::steady_clock::now() < until) {
            fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connect(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0) break;
            close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (fd_ < 0) std::abort();
    }
    LateCompositor(const LateCompositor&) = delete;
    LateCompositor& operator=(const LateCompositor&) = delete;
    ~LateCompositor() {
        close(fd_);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    [[nodiscard]] int fd() const { return fd_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

// Where X11 stands in, the look waits for a compositor that gets on, up to
// its bound, and takes one that is quiet for its wait as none: a scaled
// screen behind a busy compositor that answers gets the Wayland window;
// behind a blocked one X11, at the wait, and behind one busy for good X11,
// at the bound.
TEST_F(DisplayWatch, TheLookWaitsForABusyCompositorNotForABlockedOne) {
    using std::chrono::steady_clock;
    struct Case {
        const char* name;
        Lateness lateness;
        const char* at_init;
        steady_clock::duration within;
    };
    const Case cases[] = {
        {"busy, then answering", Lateness::busy_then_answers, "wayland,x11", parade::screen_look_bound / 2},
        {"blocked", Lateness::blocked, "x11,wayland", parade::screen_look_bound / 2},
        {"busy for good", Lateness::busy_for_ever, "x11,wayland", parade::screen_look_bound * 3 / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_double::reset();
        const Variable wayland_display("WAYLAND_DISPLAY", "parade-test");
        const Variable x("DISPLAY", ":7");
        const Variable drivers("SDL_VIDEODRIVER", nullptr);
        const PluginFolder plugins(true);
        const Variable plugin_dir("LIBDECOR_PLUGIN_DIR", plugins.path().c_str());
        const LateCompositor compositor(c.lateness);
        sdl_double::state().wayland_fd = compositor.fd();
        sdl_double::state().compositor = sdl_double::State::Compositor::answers;
        sdl_double::state().output_scales = {2};
        const steady_clock::time_point started = steady_clock::now();
        const auto [run, at_init] = run_noting_drivers_at_sdl_start();
        EXPECT_LT(steady_clock::now() - started, c.within);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(at_init, c.at_init);
    }
}

// In a session that offers X11 and Wayland, the window is a Wayland one
// where the compositor has a scaled screen and the window gets a title bar
// there; X11 stays first elsewhere, on any fault of the look (which is
// then silent), and the user's choice stands. One connection looks.
TEST_F(DisplayWatch, AScaledScreenGetsAWaylandWindow) {
    using Compositor = sdl_double::State::Compositor;
    struct Case {
        const char* name;
        Compositor compositor;
        std::vector<int> scales;
        bool decorates;
        bool plugin;
        const char* named;  // SDL_VIDEODRIVER before the run
        const char* at_init;  // the same when SDL starts
        const char* wayland_socket = nullptr;  // WAYLAND_SOCKET
        std::uint32_t output_version = 4;      // the version the outputs are offered at
    };
    const char* wayland = "wayland,x11";
    const char* x11 = "x11,wayland";
    const Case cases[] = {
        {"scaled, a plugin to draw the title bar", Compositor::answers, {2}, false, true, nullptr, wayland},
        {"scaled, the compositor draws it", Compositor::answers, {2}, true, false, nullptr, wayland},
        {"scaled, no title bar to be had", Compositor::answers, {2}, false, false, nullptr, x11},
        {"one screen of two scaled", Compositor::answers, {1, 3}, false, true, nullptr, wayland},
        // Version 2 is the first that tells the scale.
        {"scaled, its output offered at version 2", Compositor::answers, {2}, false, true, nullptr, wayland, nullptr, 2},
        {"scaled, but its output at version 1", Compositor::answers, {2}, false, true, nullptr, x11, nullptr, 1},
        {"not scaled", Compositor::answers, {1}, true, true, nullptr, x11},
        {"no outputs", Compositor::answers, {}, true, true, nullptr, x11},
        {"hangs up or answers garbage", Compositor::breaks, {2}, true, true, nullptr, x11},
        {"none to connect to", Compositor::none, {2}, true, true, nullptr, x11},
        {"the user's choice", Compositor::answers, {2}, true, true, "x11", "x11"},
        {"a connection handed over, for SDL alone", Compositor::answers, {2}, true, true, nullptr, x11, "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_double::reset();
        const Variable wayland_display("WAYLAND_DISPLAY", "parade-test");
        const Variable x("DISPLAY", ":7");
        const Variable drivers("SDL_VIDEODRIVER", c.named);
        const Variable handed_over("WAYLAND_SOCKET", c.wayland_socket);
        const PluginFolder plugins(c.plugin);
        const Variable plugin_dir("LIBDECOR_PLUGIN_DIR", plugins.path().c_str());
        sdl_double::state().compositor = c.compositor;
        sdl_double::state().output_scales = c.scales;
        sdl_double::state().output_version = c.output_version;
        sdl_double::state().compositor_decorates = c.decorates;
        const auto [run, at_init] = run_noting_drivers_at_sdl_start();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(at_init, c.at_init);
        const Calls calls = sdl_double::call_texts();
        const auto sdl_starts = std::find(calls.begin(), calls.end(), "SDL_Init(0x0)");
        const Calls before_sdl(calls.begin(), sdl_starts);
        const bool looked = c.named == nullptr && c.wayland_socket == nullptr;
        EXPECT_EQ(sdl_double::count_calls(before_sdl, "wl_display_connect(null)"), looked ? 1 : 0);
        if (looked && c.compositor != Compositor::none) {
            // The look: its registry and its outputs, each given back before
            // SDL starts; the connection too where X11 is first, and kept
            // to the end of the release as the sentinel where Wayland is.
            EXPECT_EQ(before_sdl.front(), "wl_display_connect(null)");
            const bool bound = c.compositor != Compositor::breaks && c.output_version >= 2;
            EXPECT_EQ(std::count(before_sdl.begin(), before_sdl.end(), "wl_proxy_destroy()"),
                      1 + (bound ? static_cast<long>(c.scales.size()) : 0));
            const bool kept = std::string(c.at_init) == wayland;
            EXPECT_EQ(sdl_double::count_calls(before_sdl, "wl_display_disconnect()"), kept ? 0 : 1);
            EXPECT_EQ(calls.back(), kept ? "wl_display_disconnect()" : "SDL_Quit()");
        }
    }
}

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

TEST(DisplayWatchDeathTest, ACompositorLostInStartUpIsALoss) {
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
                run_uncaught();
            },
            ::testing::ExitedWithCode(101), loss);
    }
}

// The SIGIO that watches the look's connection is the kernel's: one that
// another process sends does what it would have done without the watch,
// ending the program where it was not ignored.
TEST(DisplayWatchDeathTest, ASigioFromAnotherProcessDoesWhatItWould) {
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
TEST(DisplayWatchDeathTest, ACrashAfterStartUpOnALostCompositorIsACrash) {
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

// How the X library reaches its server: its abstract socket, or its TCP
// port on the loopback, IPv4 or IPv6 (DISPLAY=localhost:N, as ssh -X
// gives, may take either).
enum class Via { local, tcp4, tcp6 };

// The stand-in X server's address for display :`number`.
socklen_t x_server_address(Via via, int number, sockaddr_storage& address) {
    const auto port = htons(static_cast<std::uint16_t>(6000 + number));
    switch (via) {
        case Via::tcp4: {
            auto& inet = reinterpret_cast<sockaddr_in&>(address);
            inet.sin_family = AF_INET;
            inet.sin_port = port;
            inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return sizeof inet;
        }
        case Via::tcp6: {
            auto& inet6 = reinterpret_cast<sockaddr_in6&>(address);
            inet6.sin6_family = AF_INET6;
            inet6.sin6_port = port;
            inet6.sin6_addr = in6addr_loopback;
            return sizeof inet6;
        }
        case Via::local:
            break;
    }
    auto& local = reinterpret_cast<sockaddr_un&>(address);
    local.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(local.sun_path + 1, name.data(), name.size());  // abstract: after a 0
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// A connection to a stand-in X server of display :`number`, reached `via`;
// returns the server's end, the connection left open like the library's.
int connect_to_x_server(int number, Via via) {
    sockaddr_storage address{};
    const socklen_t length = x_server_address(via, number, address);
    const auto* where = reinterpret_cast<const sockaddr*>(&address);
    const int server = socket(address.ss_family, SOCK_STREAM, 0);
    if (server < 0 || bind(server, where, length) != 0 || listen(server, 1) != 0) std::_Exit(3);
    const int client = socket(address.ss_family, SOCK_STREAM, 0);
    if (client < 0 || connect(client, where, length) != 0) std::_Exit(3);
    const int accepted = accept(server, nullptr, nullptr);
    close(server);
    return accepted;
}

// Whether a TCP connection to the loopback can be made here `via` IPv4 or
// IPv6 (a build without network has its loopback down; a system may have
// no IPv6).
bool loopback_takes_connections(Via via) {
    sockaddr_storage address{};
    socklen_t length = x_server_address(via, 0, address);
    // Any free port.
    if (via == Via::tcp4) reinterpret_cast<sockaddr_in&>(address).sin_port = 0;
    if (via == Via::tcp6) reinterpret_cast<sockaddr_in6&>(address).sin6_port = 0;
    auto* where = reinterpret_cast<sockaddr*>(&address);
    const int server = socket(address.ss_family, SOCK_STREAM, 0);
    bool works = server >= 0 && bind(server, where, length) == 0 && listen(server, 1) == 0 &&
                 getsockname(server, where, &length) == 0;
    const int client = socket(address.ss_family, SOCK_STREAM, 0);
    works = works && client >= 0 && connect(client, where, length) == 0;
    if (client >= 0) close(client);
    if (server >= 0) close(server);
    return works;
}

// An X server that goes while SDL makes the renderer: the GL driver may
// crash on the connection lost under it. A crash in start-up while the X
// server has hung up on the connection is the loss, whether the library
// reached it by its local socket or by TCP; with the connection alive, or
// after start-up, a crash stays one.
TEST(DisplayWatchDeathTest, ACrashInStartUpWithTheXServerGoneIsTheLoss) {
    struct Case {
        const char* name;
        Via via;
        bool gone;
        const char* at;
    };
    const Case cases[] = {
        {"local socket, server gone", Via::local, true, "SDL_CreateRenderer"},
        {"TCP, server gone", Via::tcp4, true, "SDL_CreateRenderer"},
        {"TCP over IPv6, server gone", Via::tcp6, true, "SDL_CreateRenderer"},
        {"server alive", Via::local, false, "SDL_CreateRenderer"},
        {"server gone, in the frame loop", Via::local, true, "SDL_RenderPresent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.via != Via::local && !loopback_takes_connections(c.via)) {
            // A build without network (a network namespace of its own) has
            // its loopback down.
            std::cout << "skipped \"" << c.name << "\": no TCP on the loopback here\n";
            continue;
        }
        // A display number of this run's own, its port free of others'.
        const int number = 50000 + getpid() % 9000;
        const std::string display = (c.via == Via::local ? ":" : "localhost:") + std::to_string(number);
        const std::string loss = "^parade: thread 'main' stopped on a failure: 'Lost the connection to the X "
                                 "display \"" + display + "\"', src/display/x_watch\\.cpp:[0-9]+:[0-9]+\n[^\n]+\n$";
        const std::string crash = std::string("^parade: thread 'main' ended by SIGSEGV \\(11\\) in ") +
                                  (c.at == std::string("SDL_RenderPresent") ? "the frame loop" : "start-up") +
                                  "\n(qemu: [^\n]*\n)?$";  // the emulator's report may follow
        const auto crashes = [&c, &display, number] {
            sdl_double::reset();
            setenv("DISPLAY", display.c_str(), 1);
            static int server_end = -1;
            server_end = connect_to_x_server(number, c.via);
            static bool gone = false;
            gone = c.gone;
            sdl_double::state().hooks[c.at] = [] {
                if (gone) close(server_end);
                raise(SIGSEGV);
            };
            run_uncaught();
        };
        if (c.gone && c.at == std::string("SDL_CreateRenderer")) {
            EXPECT_EXIT(crashes(), ::testing::ExitedWithCode(101), loss);
        } else {
            EXPECT_EXIT(crashes(), ::testing::KilledBySignal(SIGSEGV), crash);
        }
    }
}

// Where SDL 2 runs over SDL 3 (SDL 3 is loaded under its own soname),
// SDL 3's variable gets the visible drivers too; under SDL 2 it is left
// alone. A stand-in library answers to SDL 3's soname.
TEST(VideoDriverDeathTest, SdlThreeIsFoundWhereItIsLoaded) {
    for (const bool over_sdl3 : {false, true}) {
        SCOPED_TRACE(over_sdl3 ? "over SDL 3" : "SDL 2");
        EXPECT_EXIT(
            {
                unsetenv("SDL_VIDEODRIVER");
                unsetenv("SDL_VIDEO_DRIVER");
                unsetenv("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY");
                if (over_sdl3 && dlopen(SDL3_STAND_IN, RTLD_NOW) == nullptr) std::_Exit(3);
                sdl_double::reset();
                sdl_double::state().events.push_back(sdl_double::quit_event());
                sdl_double::run_program();
                const char* video_driver = std::getenv("SDL_VIDEO_DRIVER");
                const bool set = video_driver != nullptr && std::string(video_driver) == "x11,wayland";
                // Over SDL 3, the window in logical pixels on Wayland too.
                const char* scale = std::getenv("SDL_VIDEO_WAYLAND_SCALE_TO_DISPLAY");
                const bool logical = scale != nullptr && std::string(scale) == "0";
                if (set != logical) std::_Exit(12);
                std::_Exit(set ? 10 : 11);
            },
            ::testing::ExitedWithCode(over_sdl3 ? 10 : 11), "");
    }
}

// Over SDL 3 on Wayland, while the window is made (held here until two
// have been asked), the compositor is asked for round trips from a thread
// of the program's own, their answers on a queue of its own; when the
// window is there, every one is given back, then the queue, and none is
// asked after. SDL 3 on X11 asks for none. (Under SDL 2, nothing comes
// between the window and the renderer: StartUp's list of calls.)
// The process's threads but the main one: how many, and whether each
// holds SIGTERM and SIGINT back (their handlers run where they always
// have).
struct OtherThreads {
    int count = 0;
    bool block_the_stop_signals = true;
};
OtherThreads other_threads() {
    OtherThreads threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == std::to_string(getpid())) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (!line.starts_with("SigBlk:")) continue;
            const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
            const unsigned long long stop = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1));
            ++threads.count;
            threads.block_the_stop_signals = threads.block_the_stop_signals && (blocked & stop) == stop;
        }
    }
    return threads;
}

// The program run over the stand-in SDL 3 on `driver`: exits with 0 when
// the round trips are the right ones, each sent as it is asked, from a
// thread that blocks the stop signals and is gone once the window is
// there; otherwise with 1, the calls on standard error.
[[noreturn]] void make_window_over_sdl3_on(const std::string& driver) {
        void* sdl3 = dlopen(SDL3_STAND_IN, RTLD_NOW);
        if (sdl3 == nullptr) std::_Exit(3);
        static std::string runs_on;
        runs_on = driver;
        reinterpret_cast<void (*)(const char*)>(dlsym(sdl3, "sdl3_stand_in_runs_on"))(runs_on.c_str());
        sdl_double::reset();
        sdl_double::state().events.push_back(sdl_double::quit_event());
        static OtherThreads before_the_window;
        static OtherThreads while_it_is_made;
        static OtherThreads once_it_is_there;
        sdl_double::state().hooks["SDL_InitSubSystem(0x20)"] = [] { before_the_window = other_threads(); };
        sdl_double::state().hooks["SDL_CreateRenderer"] = [] { once_it_is_there = other_threads(); };
        sdl_double::state().hooks["SDL_CreateWindow"] = [] {
            const auto syncs = [] {
                const Calls calls = sdl_double::call_texts();
                return std::count(calls.begin(), calls.end(), "wl_proxy_marshal_flags(0)");
            };
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            const auto long_enough = std::chrono::steady_clock::now() + 4 * parade::window_wake_interval;
            while (runs_on == "wayland" ? syncs() < 2 && std::chrono::steady_clock::now() < until
                                        : std::chrono::steady_clock::now() < long_enough) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            while_it_is_made = other_threads();
        };
        const sdl_double::Run run = sdl_double::run_program();
        // The hook's own pauses left out.
        Calls calls = sdl_double::call_texts();
        std::erase_if(calls, [](const std::string& c) { return c.starts_with("nanosleep("); });
        const auto at = [&calls](const std::string& text) {
            return std::find_if(calls.begin(), calls.end(),
                                [&text](const std::string& c) { return c.starts_with(text); });
        };
        const auto window = at("SDL_CreateWindow(");
        const auto renderer = at("SDL_CreateRenderer(");
        const Calls before(at("SDL_InitSubSystem(0x20)") + 1, window);
        const Calls during(window + 1, renderer);
        const Calls expected_before =
            driver == "wayland"
                ? Calls{"wl_display_create_queue()", "wl_proxy_create_wrapper()", "wl_proxy_set_queue()"}
                : Calls{};
        const auto syncs = std::count(during.begin(), during.end(), "wl_proxy_marshal_flags(0)");
        const auto given_back = std::count(during.begin(), during.end(), "wl_proxy_destroy()");
        const auto flushed = std::count(during.begin(), during.end(), "wl_display_flush()");
        const bool threads_right = while_it_is_made.block_the_stop_signals &&
                                   while_it_is_made.count == before_the_window.count + (driver == "wayland" ? 1 : 0) &&
                                   once_it_is_there.count == before_the_window.count;
        const Calls last = during.size() >= 2 ? Calls(during.end() - 2, during.end()) : during;
        const bool right =
            before == expected_before &&
            (driver == "wayland"
                 ? syncs >= 2 && given_back == syncs && flushed >= syncs &&
                       last == Calls{"wl_proxy_wrapper_destroy()", "wl_event_queue_destroy()"}
                 : during.empty()) &&
            std::none_of(renderer, calls.end(), [](const std::string& c) { return c.starts_with("wl_"); }) &&
            threads_right;
        if (!right) {
            for (const std::string& c : calls) std::cerr << c << '\n';
            std::cerr << "threads but the main one: " << before_the_window.count << " before the window, "
                      << while_it_is_made.count << " while it is made (stop signals "
                      << (while_it_is_made.block_the_stop_signals ? "" : "not ") << "blocked), "
                      << once_it_is_there.count << " once it is there\n";
            std::cerr << "status " << run.status << ", standard error:\n" << run.err;
            std::_Exit(1);
        }
        std::_Exit(0);
}

TEST(WaylandWakesDeathTest, RoundTripsOnlyWhileTheWindowIsMadeOverSdlThreeOnWayland) {
    for (const std::string driver : {"wayland", "x11"}) {
        SCOPED_TRACE(driver);
        EXPECT_EXIT(
            make_window_over_sdl3_on(driver),
            ::testing::ExitedWithCode(0), "^$");
    }
}

}  // namespace
