// SPDX-License-Identifier: Zlib
// The Wayland wakes against the double and the stand-in SDL 3.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "in_process.hpp"
#include "program.hpp"
#include "tunables.hpp"

namespace {

using sdl_double::Calls;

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
