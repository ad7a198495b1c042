// SPDX-License-Identifier: Zlib
#include "display/wayland_look.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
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
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/wayland_frames.hpp"
#include "monotonic_clock.hpp"
#include "signals/proc_files.hpp"
#include "tunables.hpp"

namespace parade {
namespace {

// A compositor has as many outputs as screens; more are not looked at.
constexpr std::size_t outputs_looked_at = 16;

struct Seen {
    WaylandLook* look = nullptr;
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
    if (factor > 1) static_cast<Seen*>(data)->look->scaled = true;
}

// Version 2 is the first with the scale; no later event is asked for.
constexpr std::uint32_t output_version = 2;
const wl_output_listener output_listener{.geometry = on_output_geometry,
                                         .mode = on_output_mode,
                                         .done = on_output_done,
                                         .scale = on_output_scale,
                                         .name = on_output_name,
                                         .description = on_output_description};

extern "C" void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
    auto* seen = static_cast<Seen*>(data);
    if (std::strcmp(interface, "wl_seat") == 0) seen->look->seat = true;
    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) seen->look->decorates = true;
    if (std::strcmp(interface, "wl_output") != 0 || version < output_version ||
        seen->output_count == seen->outputs.size()) {
        return;
    }
    auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, output_version));
    if (output == nullptr) return;
    seen->outputs.at(seen->output_count++) = output;
    wl_output_add_listener(output, &output_listener, seen);
}

extern "C" void on_global_remove(void* /*unused*/, wl_registry* /*unused*/, std::uint32_t /*unused*/) {}

// Whether a compositor is named where libwayland looks for one.
bool wayland_display_named() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name != nullptr && *name != '\0') return true;
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir == nullptr || *runtime_dir == '\0') return false;
    struct stat st {};
    return stat((std::string(runtime_dir) + "/wayland-0").c_str(), &st) == 0;
}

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
    std::array<char, 128> text{};
    const std::string_view schedstat = read_proc(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), text);
    const long long running = number_after(schedstat, "");
    const long long waiting = number_after(schedstat, " ");
    if (running < 0 || waiting < 0) return -1;
    return running + waiting;
}

// Sets the socket's own wait for a read; none: for ever.
bool wait_on_reads(int fd, std::chrono::microseconds wait) {
    const timeval limit{.tv_sec = static_cast<time_t>(wait.count() / 1'000'000),
                        .tv_usec = static_cast<suseconds_t>(wait.count() % 1'000'000)};
    return setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

// Whether the compositor's first answer on `fd` frames a message, waited
// for with `patience`. While it gets on: before the compositor has been
// quiet for the wait (one on a processor or waiting for one gets on; one
// blocked or stopped does not), and within the bound; where its time
// cannot be told, within the wait. The wait is the socket's own, so that
// a compositor that sends part of a header and no more is waited for, not
// spun over.
bool first_answer_frames(int fd, Patience patience) {
    if (fd < 0) return true;
    using std::chrono::nanoseconds;
    const nanoseconds bound = monotonic_now() + screen_look_bound;
    nanoseconds quiet_since = monotonic_now();
    const pid_t compositor = peer_process(fd);
    long long seen = processor_time(compositor);
    std::array<std::uint32_t, 2> header{};
    for (;;) {
        if (patience == Patience::while_it_gets_on) {
            const nanoseconds now = monotonic_now();
            const auto left = std::chrono::ceil<std::chrono::microseconds>(
                std::min({quiet_since + screen_look_wait, bound, now + screen_look_interval}) - now);
            if (left.count() <= 0 || !wait_on_reads(fd, left)) return false;
        }
        const ssize_t got = recv(fd, header.data(), sizeof header, MSG_PEEK | MSG_WAITALL);
        if (got == static_cast<ssize_t>(sizeof header)) {
            // Its reads wait for ever again, as libwayland's do.
            return wait_on_reads(fd, {}) && frames_a_message(header);
        }
        // A hang-up, or the wait over part of the way through a header: for
        // ever, libwayland finds the hang-up; while it gets on, no answer.
        if (got >= 0) return patience == Patience::for_ever;
        // The wait over, or a signal before any byte came, is looked at
        // and waited through; any other fault ends the look.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const long long now_seen = processor_time(compositor);
        if (seen >= 0 && now_seen > seen) quiet_since = monotonic_now();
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

void Disconnect::operator()(wl_display* display) const noexcept { wl_display_disconnect(display); }

WaylandLook look_at_the_compositor(Patience patience) {
    if (std::getenv("WAYLAND_SOCKET") != nullptr || !wayland_display_named()) return {};
    const QuietLibwayland quiet;
    WaylandLook look;
    look.connection.reset(wl_display_connect(nullptr));
    if (!look.connection) return look;
    wl_display* display = look.connection.get();
    static const wl_registry_listener listener{on_global, on_global_remove};
    Seen seen{.look = &look};
    wl_registry* registry = wl_display_get_registry(display);
    if (registry == nullptr) return look;
    wl_registry_add_listener(registry, &listener, &seen);
    // The globals, the outputs bound among them; then the outputs' own.
    look.answered = wl_display_flush(display) >= 0 && first_answer_frames(wl_display_get_fd(display), patience) &&
                    wl_display_roundtrip(display) >= 0 &&
                    (seen.output_count == 0 || wl_display_roundtrip(display) >= 0);
    std::for_each_n(seen.outputs.begin(), seen.output_count, wl_output_destroy);
    wl_registry_destroy(registry);
    return look;
}

}  // namespace parade
