// SPDX-License-Identifier: Zlib
// SIGTERM and SIGINT against the SDL double: they reach the program at
// every library call it makes; one that comes during start-up, during the
// loop or during the release ends the program normally, after the frame
// it came in (or the next, when it came after that frame's drain); a
// second ends it at once; a program stuck after one ends by that signal.

#include <gtest/gtest.h>

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "in_process.hpp"
#include "program.hpp"
#include "progress.hpp"
#include "tunables.hpp"

namespace {

using sdl_double::Calls;
using sdl_double::count_calls;

using sdl_double::normal_release;

class StopSignals : public sdl_double::Test {};

TEST_F(StopSignals, ReachTheProgramAtEveryLibraryCallOnEveryPath) {
    struct Path {
        const char* name;
        void (*setup)();
    };
    const Path paths[] = {
        {"normal end", [] { sdl_double::state().events.push_back(sdl_double::quit_event()); }},
        {"failed renderer", [] { sdl_double::fail("SDL_CreateRenderer"); }},
        {"missing picture", [] { sdl_double::fail("IMG_LoadTexture(image_bg.png)"); }},
        {"failing copy", [] { sdl_double::fail("SDL_RenderCopyEx", "no", 9); }},
    };
    // Whoever starts the program may hold the stop signals back.
    for (const bool held_back : {false, true}) {
        for (const Path& path : paths) {
            SCOPED_TRACE(path.name);
            SCOPED_TRACE(held_back ? "started with both blocked" : "started with neither blocked");
            sdl_double::reset();
            path.setup();
            sigset_t stop;
            sigemptyset(&stop);
            sigaddset(&stop, SIGTERM);
            sigaddset(&stop, SIGINT);
            if (held_back) sigprocmask(SIG_BLOCK, &stop, nullptr);
            const sdl_double::Run run = sdl_double::run_program();
            sigprocmask(SIG_UNBLOCK, &stop, nullptr);
            ASSERT_FALSE(run.calls.empty());
            for (const auto& c : run.calls) EXPECT_TRUE(c.stop_signals_reach_the_program) << c.text;
        }
    }
}

// Raises `sig` when the `nth` call beginning with `prefix` is made.
void raise_at(const std::string& prefix, int sig, int nth = 1) {
    sdl_double::state().hooks[prefix] = [sig, nth, seen = 0]() mutable {
        if (++seen == nth) std::raise(sig);
    };
}

TEST_F(StopSignals, OneThatComesAnyTimeEndsItAfterAFrameWithTheNormalRelease) {
    struct Case {
        const char* name;
        const char* at;
        int nth;
        int sig;
        int presents;           // frames drawn and shown before the end
        bool quit_too = false;  // a quit request in the first frame as well
    };
    const Case cases[] = {
        {"as start-up begins", "SDL_Init", 1, SIGTERM, 1},
        {"as the window opens", "SDL_CreateWindow", 1, SIGINT, 1},
        {"as the last picture loads", "IMG_LoadTexture(renderer, \"image_bg.png\")", 1, SIGTERM, 1},
        {"in the first frame's drain", "SDL_PollEvent", 1, SIGINT, 1},
        {"in the third frame's pause", "nanosleep", 3, SIGTERM, 4},
        // The signal alone would end it at the next drain; the release needs
        // an end that comes before it.
        {"during the release", "SDL_DestroyTexture(texture:image_bg.png)", 1, SIGTERM, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_double::reset();
        raise_at(c.at, c.sig, c.nth);
        if (c.quit_too) sdl_double::state().events.push_back(sdl_double::quit_event());
        const sdl_double::Run run = sdl_double::run_program();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "");
        const Calls calls = sdl_double::call_texts();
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

// A step that never returns after a stop (open() of a FIFO in start-up, a
// display that no longer answers in the loop or the release): the process
// ends by the signal itself, once quiet for the limit, well before the
// bound that ends any stop.
TEST(StopSignalsDeathTest, AProgramStuckAfterAStopEndsByThatSignal) {
    struct Case {
        const char* at;
        int sig;
    };
    const Case cases[] = {
        {"IMG_LoadTexture(renderer, \"image_marines.png\")", SIGTERM},
        {"IMG_LoadTexture(renderer, \"image_bg.png\")", SIGINT},
        {"SDL_RenderPresent", SIGTERM},
        {"SDL_DestroyRenderer", SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EXIT(
            {
                sdl_double::reset();
                sdl_double::state().frame_limit = 1;
                sdl_double::state().hooks[c.at] = [sig = c.sig] {
                    std::raise(sig);
                    for (;;) pause();  // stuck
                };
                sdl_double::run_program();
                std::_Exit(0);
            },
            ::testing::KilledBySignal(c.sig), "");
        EXPECT_LT(std::chrono::steady_clock::now() - started, parade::stop_bound / 2)
            << "ended by the bound, not as stuck";
    }
}

// A display that answers, however slowly, is not stuck: a release step
// that waits for a byte from it every 30 ms (a link of 15 ms each way) for
// `answers_ms` (-1: for ever), then returns or gets stuck.
[[noreturn]] void slow_release(int answers_ms, bool then_stuck) {
    sdl_double::reset();
    raise_at("SDL_RenderPresent", SIGTERM);
    static int answers[2];
    if (pipe(answers) != 0) std::_Exit(2);
    static int for_ms = 0;
    static bool stuck = false;
    for_ms = answers_ms;
    stuck = then_stuck;
    sdl_double::state().hooks["SDL_DestroyWindow"] = [] {
        // Not asleep by nanosleep, which the double answers at once.
        std::thread([] {
            constexpr int every_ms = 30;
            for (int ms = 0; for_ms < 0 || ms < for_ms; ms += every_ms) {
                poll(nullptr, 0, every_ms);
                if (write(answers[1], "x", 1) != 1) return;
            }
            close(answers[1]);
        }).detach();
        char byte = 0;
        while (read(answers[0], &byte, 1) == 1) {
        }
        if (stuck) {
            for (;;) pause();
        }
    };
    std::_Exit(sdl_double::run_program().status);
}

TEST(StopSignalsDeathTest, AStopThatGetsOnIsNotStuck) {
    // Answering for 3 s, twice the quiet limit: the normal end.
    EXPECT_EXIT(slow_release(3000, false), ::testing::ExitedWithCode(0), "");
    // Then no answer: stuck, the quiet limit after the last.
    EXPECT_EXIT(slow_release(800, true), ::testing::KilledBySignal(SIGTERM), "");
    // Answering for ever: ended at the bound.
    EXPECT_EXIT(slow_release(-1, false), ::testing::KilledBySignal(SIGTERM), "");
}

// A release step that waits for a thread of the process's own (as a GL
// driver waits for its shader cache's writer when the display closes) is
// not stuck while that thread runs, or waits for a processor: here one
// busy for 2 s, and one of the least priority, runnable but kept off its
// processor for 3 s by another process; either way more than the quiet
// limit. Nor is a release whose main thread is itself kept off its
// processor so long (a starved core).
enum class Waits { on_a_busy_thread, on_a_starved_thread, starved_itself };

[[noreturn]] void release_that(Waits waits) {
    sdl_double::reset();
    raise_at("SDL_RenderPresent", SIGTERM);
    static Waits how = Waits::on_a_busy_thread;
    how = waits;
    sdl_double::state().hooks["SDL_DestroyWindow"] = [] {
        const auto busy_for = [](std::chrono::milliseconds span) {
            const auto until = std::chrono::steady_clock::now() + span;
            while (std::chrono::steady_clock::now() < until) {
            }
        };
        if (how == Waits::on_a_busy_thread) {
            std::thread(busy_for, std::chrono::milliseconds(2000)).join();
            return;
        }
        cpu_set_t one{};
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        const pid_t rival = fork();
        if (rival == 0) {
            sched_setaffinity(0, sizeof one, &one);
            busy_for(std::chrono::milliseconds(3000));
            std::_Exit(0);
        }
        // On the rival's processor at the least priority, it runs only
        // where the rival leaves it room.
        const auto kept_off = [rival, one] {
            sched_setaffinity(0, sizeof one, &one);
            const sched_param none{};
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
            while (waitpid(rival, nullptr, WNOHANG) == 0) {
            }
        };
        if (how == Waits::starved_itself) {
            kept_off();
        } else {
            std::thread(kept_off).join();
        }
    };
    std::_Exit(sdl_double::run_program().status);
}

TEST(StopSignalsDeathTest, AReleaseThatWaitsForAProcessorIsNotStuck) {
    EXPECT_EXIT(release_that(Waits::on_a_busy_thread), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(release_that(Waits::on_a_starved_thread), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(release_that(Waits::starved_itself), ::testing::ExitedWithCode(0), "");
}

// Taking events is getting on: after a stop, each event of a flood taken
// is a step the judge sees (a poll that finds none noted since the last
// ends the test with 3), and the flood drained ends it normally. Counted,
// not timed: a flood long enough to outlast the spin limit would outlast
// the bound as well on a machine busy beyond its processors.
[[noreturn]] void drain_a_flood() {
    sdl_double::reset();
    for (int i = 0; i < 4000; ++i) {
        sdl_double::state().events.push_back(sdl_double::key_event(i % 2 == 0 ? SDL_KEYDOWN : SDL_KEYUP, SDLK_a));
    }
    sdl_double::state().events.push_back(sdl_double::quit_event());
    sdl_double::state().hooks["SDL_PollEvent"] = [first = true, steps = 0U]() mutable {
        const unsigned now = parade::progress_steps.load();
        if (first) {
            std::raise(SIGTERM);
        } else if (now == steps) {
            std::_Exit(3);
        }
        first = false;
        steps = now;
    };
    std::_Exit(sdl_double::run_program().status);
}

TEST(StopSignalsDeathTest, DrainingAFloodOfEventsIsNotStuck) {
    EXPECT_EXIT(drain_a_flood(), ::testing::ExitedWithCode(0), "");
}

// A stop leaves time for a start-up that completes late: a stop, then
// 300 ms more of start-up, then the frame, its pause and the release.
TEST(StopSignalsDeathTest, AStartUpThatCompletesLateStillEndsNormally) {
    EXPECT_EXIT(
        {
            sdl_double::reset();
            sdl_double::state().hooks["IMG_LoadTexture(renderer, \"image.png\")"] = [] {
                std::raise(SIGTERM);
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                while (std::chrono::steady_clock::now() < until) {
                }
            };
            std::_Exit(sdl_double::run_program().status);
        },
        ::testing::ExitedWithCode(0), "");
}

// Once released, the program is out of the judge's reach: a stop that
// came in the loop does not end the process after run_program returns.
TEST(StopSignalsDeathTest, NoJudgeOutlivesTheRelease) {
    EXPECT_EXIT(
        {
            sdl_double::reset();
            raise_at("SDL_RenderPresent", SIGTERM);
            const int status = sdl_double::run_program().status;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            while (std::chrono::steady_clock::now() < until) {
            }
            std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");
}

// A run whose start-up gets stuck at `at` after `sig` came; whatever ends
// the process, it is not the run's own end.
[[noreturn]] void stuck_run(const char* at, int sig) {
    sdl_double::reset();
    sdl_double::state().hooks[at] = [sig] {
        std::raise(sig);
        for (;;) pause();
    };
    sdl_double::run_program();
    std::_Exit(0);
}

// The process's threads, as the system lists them.
int threads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
    }
    return -1;
}

// Each run has a judge of its own, whose thread ends with the release: no
// thread is left after a run, and a run in a child forked afterwards
// (which inherits no thread) judges its own stop.
TEST(StopSignalsDeathTest, EachRunHasAJudgeOfItsOwn) {
    sdl_double::reset();
    sdl_double::state().events.push_back(sdl_double::quit_event());
    const int before = threads();
    int during = 0;
    sdl_double::state().hooks["SDL_RenderPresent"] = [&during] { during = threads(); };
    EXPECT_EQ(sdl_double::run_program().status, 0);
    EXPECT_EQ(during, before + 1);
    // Joined by then. Under qemu-user (the cross-built tests) the join
    // returns once the emulator has let the guest's thread go, and the
    // host thread behind it ends just after: the kernel's count follows.
    for (int waited_ms = 0; threads() != before && waited_ms < 1000; waited_ms += 10) poll(nullptr, 0, 10);
    EXPECT_EQ(threads(), before);
    EXPECT_EXIT(
        {
            stuck_run("IMG_LoadTexture(renderer, \"image_bg.png\")", SIGINT);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

// A second stop signal ends the program at once, by its default action:
// here SIGINT in the second frame, then SIGTERM in the third, where the
// first alone ends it normally.
TEST(StopSignalsDeathTest, ASecondStopSignalEndsItAtOnce) {
    EXPECT_EXIT(
        {
            sdl_double::reset();
            raise_at("SDL_RenderCopyEx", SIGINT, 8);
            raise_at("SDL_RenderClear", SIGTERM, 3);
            std::_Exit(sdl_double::run_program().status);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

// A crash inside a library leaves one line naming the signal and the
// phase, then takes the signal's default action; the program's own
// out-of-memory abort leaves its note alone.
TEST(CrashesDeathTest, SayWhichSignalEndedTheProgramAndWhen) {
    struct Case {
        const char* at;
        int sig;
        const char* line;
        bool after_a_failure = false;
    };
    const Case cases[] = {
        {"SDL_CreateRenderer", SIGSEGV, "parade: thread 'main' ended by SIGSEGV (11) in start-up\n"},
        {"IMG_Init", SIGABRT, "parade: thread 'main' ended by SIGABRT (6) in start-up\n"},
        {"SDL_RenderPresent", SIGBUS, "parade: thread 'main' ended by SIGBUS (7) in the frame loop\n"},
        {"SDL_DestroyRenderer", SIGFPE, "parade: thread 'main' ended by SIGFPE (8) in the release\n"},
        {"SDL_CreateWindow", SIGTRAP, "parade: thread 'main' ended by SIGTRAP (5) in start-up\n"},
        {"SDL_RenderClear", SIGSYS, "parade: thread 'main' ended by SIGSYS (31) in the frame loop\n"},
        // After a failure's diagnostic, which comes first. (Under qemu-user
        // the emulator's own report of the signal may follow the line.)
        {"SDL_DestroyWindow", SIGILL, "stopped on a failure.*\n.*\nparade: thread 'main' ended by SIGILL \\(4\\) in the release\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        const std::string pattern = c.after_a_failure ? std::string(c.line) : "^" + std::regex_replace(c.line, std::regex(R"([()])"), R"(\$&)") + "(qemu: [^\n]*\n)?$";
        EXPECT_EXIT(
            {
                sdl_double::reset();
                if (c.after_a_failure) sdl_double::fail("IMG_LoadTexture(image_bg.png)");
                sdl_double::state().hooks[c.at] = [sig = c.sig] { std::raise(sig); };
                parade::run_program();  // its standard error is the test's
                std::_Exit(0);
            },
            ::testing::KilledBySignal(c.sig), pattern);
    }
    // On a library's thread, the line names that thread.
    EXPECT_EXIT(
        {
            sdl_double::reset();
            sdl_double::state().hooks["SDL_RenderPresent"] = [] {
                std::thread([] {
                    pthread_setname_np(pthread_self(), "gl-worker");
                    std::raise(SIGSEGV);
                }).join();
            };
            parade::run_program();  // its standard error is the test's
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV),
        "^parade: thread 'gl-worker' ended by SIGSEGV \\(11\\) in the frame loop\n(qemu: [^\n]*\n)?$");
    EXPECT_EXIT(
        {
            sdl_double::reset();
            sdl_double::state().hooks["IMG_LoadTexture"] = [] {
                const volatile std::size_t huge = static_cast<std::size_t>(PTRDIFF_MAX) + 1;
                void* volatile p = ::operator new(huge);
                ::operator delete(p);
            };
            parade::run_program();  // its standard error is the test's
            std::_Exit(0);
        },
        // The note is the last the process writes; a sanitizer may warn before it.
        ::testing::KilledBySignal(SIGABRT), "parade: out of memory, could not get [0-9]+ bytes(qemu: [^\n]*\n)?$");
}

// A stop signal that came ignored (a script's background job, whose
// Ctrl-C is the script's) stays ignored: the program plays on.
TEST_F(StopSignals, OneThatCameIgnoredStaysIgnored) {
    std::signal(SIGINT, SIG_IGN);
    raise_at("SDL_CreateWindow", SIGINT);
    raise_at("SDL_RenderPresent", SIGINT);
    sdl_double::state().frame_limit = 3;
    const sdl_double::Run run = sdl_double::run_program();
    EXPECT_EQ(run.status, 0);
    // Ended by the quit the double hands out after three frames.
    EXPECT_EQ(count_calls(sdl_double::call_texts(), "SDL_RenderPresent"), 4);
    struct sigaction action {};
    sigaction(SIGINT, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
}

// The signals the program does not take keep their default actions: a
// real-time signal or SIGALRM sent during a stop ends it by that signal.
TEST(StopSignalsDeathTest, OtherSignalsKeepTheirDefaultActions) {
    for (const int sig : {SIGRTMIN, SIGALRM}) {
        SCOPED_TRACE(sig);
        EXPECT_EXIT(
            {
                sdl_double::reset();
                raise_at("SDL_RenderPresent", SIGTERM);
                sdl_double::state().hooks["nanosleep"] = [sig] { std::raise(sig); };
                std::_Exit(sdl_double::run_program().status);
            },
            ::testing::KilledBySignal(sig), "");
    }
}

}  // namespace
