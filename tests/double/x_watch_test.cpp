// SPDX-License-Identifier: Zlib
// The X display's watch against the double: the X library's handlers are
// in place before SDL's first call; a refused request ends the program
// with its diagnostic, except while SDL makes the renderer; a lost X
// display ends it at once, releasing nothing, and so does a crash in
// start-up on a connection the server has hung up.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "in_process.hpp"
#include "program.hpp"

namespace {

class XWatch : public sdl_double::Test {};

TEST_F(XWatch, XHandlersAreInPlaceBeforeSdlStarts) {
    sdl_double::state().events.push_back(sdl_double::quit_event());
    const sdl_double::Run run = sdl_double::run_program();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.calls.front().text, "SDL_Init(0x0)");
    EXPECT_TRUE(sdl_double::state().x_watched_at_first_call);
}

// Runs the program, calling `act` at the first call beginning with `at`.
[[noreturn]] void run_and_act_at(const std::string& at, void (*act)()) {
    sdl_double::reset();
    sdl_double::state().hooks[at] = act;
    sdl_double::run_uncaught();
}

void refuse_a_request() { sdl_double::refuse_x_request(2, 55, 3); }  // BadValue

void lose_the_x_display() { sdl_double::lose_x_display(); }

// Where each kind of loss is reported from.
const char* const location = R"(, src/display/x_watch\.cpp:[0-9]+:[0-9]+)";

TEST(XWatchDeathTest, RefusedRequestEndsItWithTheRequestMinorCodeAndText) {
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
                sdl_double::run_uncaught();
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
TEST(XWatchDeathTest, ARefusalAsTheServerHangsUpIsTheLoss) {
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
                sdl_double::run_uncaught();
            },
            ::testing::ExitedWithCode(101),
            std::string("^parade: thread 'main' stopped on a failure: 'Lost the connection to the X display "
                        "\":7\"'") +
                location);
    }
}

TEST(XWatchDeathTest, RefusalWhileSdlMakesTheRendererIsSdls) {
    EXPECT_EXIT(
        {
            sdl_double::reset();
            sdl_double::state().events.push_back(sdl_double::quit_event());
            sdl_double::state().hooks["SDL_CreateRenderer"] = refuse_a_request;
            std::_Exit(sdl_double::run_program().status);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(XWatchDeathTest, LostXDisplayEndsItAtOnce) {
    EXPECT_EXIT(run_and_act_at("SDL_RenderPresent", lose_the_x_display), ::testing::ExitedWithCode(101),
                std::string("^parade: thread 'main' stopped on a failure: 'Lost the connection to the X display "
                            "\":7\"'") +
                    location);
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
TEST(XWatchDeathTest, ACrashInStartUpWithTheXServerGoneIsTheLoss) {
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
            sdl_double::run_uncaught();
        };
        if (c.gone && c.at == std::string("SDL_CreateRenderer")) {
            EXPECT_EXIT(crashes(), ::testing::ExitedWithCode(101), loss);
        } else {
            EXPECT_EXIT(crashes(), ::testing::KilledBySignal(SIGSEGV), crash);
        }
    }
}

}  // namespace
