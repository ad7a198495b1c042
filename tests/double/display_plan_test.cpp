// SPDX-License-Identifier: Zlib
// The display plan against the double: the one look at the compositor
// before SDL starts, the drivers SDL is told to try, the seat, the
// decorations, a scaled screen, and the SDL that runs.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "in_process.hpp"
#include "program.hpp"
#include "tunables.hpp"

namespace {

using sdl_double::Calls;
using sdl_double::Variable;

class DisplayPlan : public sdl_double::Test {};

// Where SDL reaches Wayland first, the program looks at the compositor
// through a connection of its own before SDL starts: a broken one is
// reported as lost, one without a seat where the running SDL crashes
// without one; anything else is left to SDL. The look's connection is
// kept to the end of the release.
TEST_F(DisplayPlan, ACompositorIsLookedAtBeforeSdlStarts) {
    using Compositor = sdl_double::State::Compositor;
    const Calls look{"wl_display_connect(null)", "wl_proxy_marshal_flags(1)", "wl_display_flush()",
                     "wl_display_roundtrip()", "wl_proxy_destroy()"};
    Calls look_and_version = look;
    look_and_version.emplace_back("SDL_GetVersion()");
    struct Case {
        const char* name;
        Compositor compositor = Compositor::answers;
        bool seat = true;
        SDL_version sdl{2, 26, 5};
        const char* display = nullptr;         // DISPLAY
        const char* wayland_socket = nullptr;  // WAYLAND_SOCKET
        Calls calls_before_sdl{};
        std::string failure{};  // the diagnostic's message; empty: it plays
        const char* wayland_display = "parade-test";  // WAYLAND_DISPLAY
        bool at_the_usual_place = false;  // a socket at the runtime folder's wayland-0
        const char* reported_in = "losses";  // the failure's file in src/display
    };
    const SDL_version new_sdl{2, 32, 4};
    const std::string lost = "Lost the connection to the Wayland display";
    const Case cases[] = {
        {.name = "hangs up or answers garbage", .compositor = Compositor::breaks, .calls_before_sdl = look,
         .failure = lost},
        {.name = "no seat, an SDL that needs one", .seat = false, .calls_before_sdl = look_and_version,
         .failure = "The Wayland display has no input seat, without which SDL 2.26.5 cannot start",
         .reported_in = "display_plan"},
        {.name = "no seat, an SDL that copes", .seat = false, .sdl = new_sdl, .calls_before_sdl = look_and_version},
        {.name = "a seat", .calls_before_sdl = look},
        {.name = "none to connect to: SDL's to say", .compositor = Compositor::none,
         .calls_before_sdl = {"wl_display_connect(null)"}},
        // X11 tried first: the look only for a scaled screen (the
        // scaled-screen cases), which finds none here.
        {.name = "an X display, tried first", .compositor = Compositor::none, .display = ":7",
         .calls_before_sdl = {"wl_display_connect(null)"}},
        {.name = "a descriptor handed over, for SDL alone", .compositor = Compositor::breaks, .wayland_socket = "5"},
        // Unnamed, libwayland's default: the runtime folder's wayland-0.
        {.name = "unnamed, at the usual place", .compositor = Compositor::breaks, .calls_before_sdl = look,
         .failure = lost, .wayland_display = nullptr, .at_the_usual_place = true},
        {.name = "unnamed, nothing at the usual place", .compositor = Compositor::breaks, .wayland_display = nullptr},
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
TEST_F(DisplayPlan, ACompositorWhoseBytesFrameNoMessageIsLost) {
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
TEST_F(DisplayPlan, ADecoratingCompositorGetsTheWindowFramedByLibdecor) {
    struct Case {
        const char* name;
        bool decorates = true;
        SDL_version sdl{2, 26, 5};
        const char* display = nullptr;  // DISPLAY
        const char* chosen = nullptr;   // SDL_VIDEO_WAYLAND_PREFER_LIBDECOR before the run
        const char* at_init = nullptr;  // the same when SDL starts
        bool version_asked = true;
        bool plugin = true;  // a libdecor plugin installed
    };
    const Case cases[] = {
        {.name = "decorating, an SDL that leaves the size open", .at_init = "1"},
        {.name = "decorating, an SDL that fixes it", .sdl = {2, 32, 4}},
        {.name = "decorating, the user's choice", .chosen = "0", .at_init = "0"},
        {.name = "not decorating: libdecor's already", .decorates = false, .version_asked = false},
        {.name = "an X display, tried first", .display = ":7", .version_asked = false},
        {.name = "decorating, no plugin to draw a frame", .plugin = false},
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
TEST_F(DisplayPlan, TheLookWaitsForABusyCompositorNotForABlockedOne) {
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
TEST_F(DisplayPlan, AScaledScreenGetsAWaylandWindow) {
    using Compositor = sdl_double::State::Compositor;
    const char* wayland = "wayland,x11";
    const char* x11 = "x11,wayland";
    struct Case {
        const char* name;
        Compositor compositor = Compositor::answers;
        std::vector<int> scales{2};
        bool decorates = true;
        bool plugin = true;
        const char* named = nullptr;           // SDL_VIDEODRIVER before the run
        const char* at_init = nullptr;         // the same when SDL starts
        const char* wayland_socket = nullptr;  // WAYLAND_SOCKET
        std::uint32_t output_version = 4;      // the version the outputs are offered at
    };
    const Case cases[] = {
        {.name = "scaled, a plugin to draw the title bar", .decorates = false, .at_init = wayland},
        {.name = "scaled, the compositor draws it", .plugin = false, .at_init = wayland},
        {.name = "scaled, no title bar to be had", .decorates = false, .plugin = false, .at_init = x11},
        {.name = "one screen of two scaled", .scales = {1, 3}, .decorates = false, .at_init = wayland},
        // Version 2 is the first that tells the scale.
        {.name = "scaled, its output offered at version 2", .decorates = false, .at_init = wayland,
         .output_version = 2},
        {.name = "scaled, but its output at version 1", .decorates = false, .at_init = x11, .output_version = 1},
        {.name = "not scaled", .scales = {1}, .at_init = x11},
        {.name = "no outputs", .scales = {}, .at_init = x11},
        {.name = "hangs up or answers garbage", .compositor = Compositor::breaks, .at_init = x11},
        {.name = "none to connect to", .compositor = Compositor::none, .at_init = x11},
        {.name = "the user's choice", .named = "x11", .at_init = "x11"},
        {.name = "a connection handed over, for SDL alone", .at_init = x11, .wayland_socket = "5"},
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

// Where SDL 2 runs over SDL 3 (SDL 3 is loaded under its own soname),
// SDL 3's variable gets the visible drivers too; under SDL 2 it is left
// alone. A stand-in library answers to SDL 3's soname.
TEST(DisplayPlanDeathTest, SdlThreeIsFoundWhereItIsLoaded) {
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

}  // namespace
