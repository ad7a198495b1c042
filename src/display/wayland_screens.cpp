// SPDX-License-Identifier: Zlib
#include "display/wayland_screens.hpp"

#include <sys/socket.h>
#include <sys/time.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "display/wayland_frames.hpp"
#include "display/wayland_probe.hpp"
#include "tunables.hpp"

namespace parade {
namespace {

// A compositor has as many outputs as screens; more are not looked at.
constexpr std::size_t outputs_looked_at = 16;

struct Seen {
    WaylandScreens screens;
    wl_registry* registry = nullptr;
    std::array<wl_output*, outputs_looked_at> outputs{};
    std::size_t output_count = 0;
};

extern "C" void on_output_geometry(void* /*unused*/, wl_output* /*unused*/, std::int32_t /*unused*/,
                                   std::int32_t /*unused*/, std::int32_t /*unused*/, std::int32_t /*unused*/,
                                   std::int32_t /*unused*/, const char* /*unused*/, const char* /*unused*/,
                                   std::int32_t /*unused*/) {}
extern "C" void on_output_mode(void* /*unused*/, wl_output* /*unused*/, std::uint32_t /*unused*/,
                               std::int32_t /*unused*/, std::int32_t /*unused*/, std::int32_t /*unused*/) {}
extern "C" void on_output_done(void* /*unused*/, wl_output* /*unused*/) {}
extern "C" void on_output_name(void* /*unused*/, wl_output* /*unused*/, const char* /*unused*/) {}
extern "C" void on_output_description(void* /*unused*/, wl_output* /*unused*/, const char* /*unused*/) {}
extern "C" void on_output_scale(void* data, wl_output* /*unused*/, std::int32_t factor) {
    if (factor > 1) static_cast<Seen*>(data)->screens.scaled = true;
}

// Version 2 is the first with the scale; no later event is asked for.
constexpr std::uint32_t output_version = 2;
const wl_output_listener output_listener{.geometry = on_output_geometry,
                                         .mode = on_output_mode,
                                         .done = on_output_done,
                                         .scale = on_output_scale,
                                         .name = on_output_name,
                                         .description = on_output_description};

extern "C" void on_screens_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                                  std::uint32_t version) {
    auto* seen = static_cast<Seen*>(data);
    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) seen->screens.decorates = true;
    if (std::strcmp(interface, "wl_output") != 0 || version < output_version ||
        seen->output_count == seen->outputs.size()) {
        return;
    }
    auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, output_version));
    if (output == nullptr) return;
    seen->outputs.at(seen->output_count++) = output;
    wl_output_add_listener(output, &output_listener, seen);
}

extern "C" void on_screens_global_remove(void* /*unused*/, wl_registry* /*unused*/, std::uint32_t /*unused*/) {}

// The process at the other end of `fd` (the compositor), as the kernel
// gives it; 0 where it cannot tell (another process namespace).
pid_t peer_process(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid < 0) return 0;
    return peer.pid;
}

// The time process `pid`'s main thread has spent on a processor and
// waiting for one, in nanoseconds, as the kernel counts it; -1 where it
// cannot be told (no process, no /proc).
long long processor_time(pid_t pid) {
    if (pid <= 0) return -1;
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    long long running = -1;
    long long waiting = -1;
    if (!(schedstat >> running >> waiting) || running < 0 || waiting < 0) return -1;
    return running + waiting;
}

// Whether the compositor's first answer on `fd` comes in time and frames a
// message (display/wayland_frames.hpp). In time: before the compositor
// has been quiet for the look's wait (a compositor on a processor or
// waiting for one gets on; one that is blocked or stopped does not), and
// within the look's bound; where the compositor's time cannot be told,
// within the wait. The wait is the socket's own, as the connection is the
// look's alone: a compositor that sends part of a header and no more is
// waited for, not spun over.
bool answers_in_time(int fd) {
    if (fd < 0) return true;
    using std::chrono::steady_clock;
    const steady_clock::time_point bound = steady_clock::now() + screen_look_bound;
    steady_clock::time_point quiet_since = steady_clock::now();
    const pid_t compositor = peer_process(fd);
    long long seen = processor_time(compositor);
    std::array<std::uint32_t, 2> header{};
    for (;;) {
        const steady_clock::time_point now = steady_clock::now();
        const auto left = std::chrono::ceil<std::chrono::microseconds>(
            std::min({quiet_since + screen_look_wait, bound, now + screen_look_interval}) - now);
        if (left.count() <= 0) return false;
        const timeval wait{.tv_sec = static_cast<time_t>(left.count() / 1'000'000),
                           .tv_usec = static_cast<suseconds_t>(left.count() % 1'000'000)};
        if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) return false;
        const ssize_t got = recv(fd, header.data(), sizeof header, MSG_PEEK | MSG_WAITALL);
        if (got == static_cast<ssize_t>(sizeof header)) return frames_a_message(header);
        // A hang-up or a fault ends the look; the wait over, or a signal
        // before any byte came, is looked at and waited through.
        if (got != -1 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return false;
        const long long now_seen = processor_time(compositor);
        if (seen >= 0 && now_seen > seen) quiet_since = steady_clock::now();
        seen = now_seen;
    }
}

extern "C" void say_nothing(const char* /*unused*/, va_list /*unused*/) {}
extern "C" void say_on_standard_error(const char* format, va_list arguments) {
    std::vfprintf(stderr, format, arguments);
}

// While it lives, libwayland's complaints about a compositor that breaks
// the protocol are kept off standard error; then libwayland prints them
// as it does by default.
class QuietLibwayland {
public:
    QuietLibwayland() noexcept { wl_log_set_handler_client(say_nothing); }
    ~QuietLibwayland() { wl_log_set_handler_client(say_on_standard_error); }
    QuietLibwayland(const QuietLibwayland&) = delete;
    QuietLibwayland& operator=(const QuietLibwayland&) = delete;
    QuietLibwayland(QuietLibwayland&&) = delete;
    QuietLibwayland& operator=(QuietLibwayland&&) = delete;
};

}  // namespace

WaylandScreens look_at_the_wayland_screens() {
    const QuietLibwayland quiet;
    const WaylandConnection display(wl_display_connect(nullptr));
    if (!display) return {};
    static const wl_registry_listener listener{on_screens_global, on_screens_global_remove};
    Seen seen;
    seen.registry = wl_display_get_registry(display.get());
    if (seen.registry == nullptr) return {};
    wl_registry_add_listener(seen.registry, &listener, &seen);
    // The globals, the outputs bound among them; then the outputs' own.
    const bool answered = wl_display_flush(display.get()) >= 0 && answers_in_time(wl_display_get_fd(display.get())) &&
                          wl_display_roundtrip(display.get()) >= 0 && wl_display_roundtrip(display.get()) >= 0;
    std::for_each_n(seen.outputs.begin(), seen.output_count, wl_output_destroy);
    wl_registry_destroy(seen.registry);
    if (!answered) return {};
    return seen.screens;
}

}  // namespace parade
