// SPDX-License-Identifier: Zlib
#include "process/display_watch.hpp"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "diagnostic/phase.hpp"
#include "diagnostic/standard_error.hpp"
#include "diagnostic/text.hpp"
#include "media/fatal.hpp"
#include "media/x_refusals.hpp"
#include "process/stop_signals.hpp"
#include "process/video_driver.hpp"
#include "process/x_server_address.hpp"

namespace parade {
namespace {

// A text of the X library's, quoted and escaped; left out when it is not
// UTF-8.
std::string quoted(const char* text) {
    if (text == nullptr || find_utf8_fault(text)) return {};
    return " " + printed_text(text);
}

std::string x_lost(const char* display_name) { return "Lost the connection to the X display" + quoted(display_name); }

int on_lost_connection(Display* display) { fatal_exit_at_once(PlainMessage{x_lost(XDisplayString(display))}); }

// Whether the peer on `fd` hangs up within `milliseconds`.
bool hangs_up_within(int fd, int milliseconds) noexcept;

// An X server on its way out (Xwayland whose compositor has gone) may
// refuse a request about a window it no longer has before it closes its
// connections. Long enough for that; a refusal that is one is reported
// this much later.
constexpr int refusal_or_loss_ms = 250;

int on_refused_request(Display* display, XErrorEvent* event) {
    if (x_refusals_left_to_sdl()) return 0;
    if (hangs_up_within(XConnectionNumber(display), refusal_or_loss_ms)) on_lost_connection(display);
    std::array<char, 256> text{};
    XGetErrorText(display, event->error_code, text.data(), static_cast<int>(text.size()));
    fatal_exit_at_once(PlainMessage{"The X display refused request " + std::to_string(event->request_code) +
                                    "." + std::to_string(event->minor_code) + ":" + quoted(text.data())});
}

constexpr const char* wayland_lost = "Lost the connection to the Wayland display";

// Whether a compositor is named where libwayland looks for one: asked
// before connecting, which otherwise writes its own complaint about a
// missing runtime folder (SDL's attempt writes it again).
bool wayland_display_named() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (name != nullptr && *name != '\0') return true;
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir == nullptr || *runtime_dir == '\0') return false;
    struct stat st {};
    return stat((std::string(runtime_dir) + "/wayland-0").c_str(), &st) == 0;
}

struct Disconnect {
    void operator()(wl_display* display) const noexcept { wl_display_disconnect(display); }
};

// What the look learns of the compositor's globals.
struct Globals {
    bool seat = false;
    bool decorations = false;  // it draws windows' decorations itself
};

extern "C" void on_global(void* data, wl_registry* /*unused*/, std::uint32_t /*unused*/, const char* interface,
                          std::uint32_t /*unused*/) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, "wl_seat") == 0) globals->seat = true;
    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) globals->decorations = true;
}

extern "C" void on_global_remove(void* /*unused*/, wl_registry* /*unused*/, std::uint32_t /*unused*/) {}

// A text kept for a signal handler: copied in by ordinary code, read there
// without allocating; cut to its size.
template <std::size_t size>
class FixedText {
public:
    void assign(const std::string& text) noexcept {
        length_ = std::min(text.size(), size);
        std::copy_n(text.begin(), length_, chars_.begin());
    }
    [[nodiscard]] std::string_view view() const noexcept { return {chars_.data(), length_}; }

private:
    std::array<char, size> chars_{};
    std::size_t length_ = 0;
};

// The sentinel: the look's connection, its report made ready, and SIGIO's
// disposition before the program took it. Read by the handlers.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
int sentinel_fd = -1;
FixedText<1024> loss_report;
struct sigaction sigio_before {};
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// The X display's loss, made ready before SDL connects, and where its
// server listens, by which the crash handler knows SDL's connection among
// the descriptors. Written before SDL starts, `x_loss_ready` last; read by
// the crash handler only once it is set.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
FixedText<1024> x_loss_report;
XServerAddress x_server{};
FixedText<32> x_socket_path;  // of the local socket
volatile std::sig_atomic_t x_loss_ready = 0;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Whether the peer of `fd` is the X server: its local socket (abstract or
// in the file system) or its TCP port. Safe in a signal handler.
bool connected_to_x_server(int fd) noexcept {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    const int port = 6000 + x_server.number;
    switch (peer.ss_family) {
        case AF_UNIX: {
            if (x_server.kind != XServerAddress::Kind::local) return false;
            const auto& local = reinterpret_cast<const sockaddr_un&>(peer);
            std::string_view name(local.sun_path,
                                  std::min<std::size_t>(length, sizeof local) - offsetof(sockaddr_un, sun_path));
            if (!name.empty() && name.front() == '\0') {
                name.remove_prefix(1);  // abstract: no end mark
            } else {
                name = name.substr(0, name.find('\0'));
            }
            return name == x_socket_path.view();
        }
        case AF_INET:
            return x_server.kind == XServerAddress::Kind::tcp &&
                   ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == port;
        case AF_INET6:
            return x_server.kind == XServerAddress::Kind::tcp &&
                   ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port) == port;
        default:
            return false;
    }
}

bool hung_up(int fd) noexcept;

// Whether a connection to the X server is open and the server has hung up
// on it, among all the process's descriptors. Safe in a signal handler.
bool x_connection_hung_up() noexcept {
    const int folder = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    bool found = false;
    alignas(dirent64) std::array<char, 4096> entries{};
    ssize_t got = 0;
    while (!found && (got = getdents64(folder, entries.data(), entries.size())) > 0) {
        for (ssize_t at = 0; at < got && !found;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries.data() + at);
            at += entry->d_reclen;
            int fd = -1;
            const std::string_view name(entry->d_name);
            if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{} || fd == folder) {
                continue;
            }
            found = connected_to_x_server(fd) && hung_up(fd);
        }
    }
    close(folder);
    return found;
}

void make_x_loss_ready(const char* display_name) {
    x_loss_ready = 0;  // each run of the program makes its own
    if (display_name == nullptr || *display_name == '\0') return;
    x_server = x_server_address(display_name);
    if (x_server.kind == XServerAddress::Kind::none) return;
    x_socket_path.assign("/tmp/.X11-unix/X" + std::to_string(x_server.number));
    x_loss_report.assign(diagnostic_without_backtrace(PlainMessage{x_lost(display_name)}, std::source_location::current()));
    x_loss_ready = 1;
}

// Whether the compositor has hung up on the connection `fd`. Safe in a
// signal handler.
bool hung_up(int fd) noexcept {
    if (fd < 0) return false;
    pollfd connection{fd, POLLRDHUP, 0};
    return poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

bool hangs_up_within(int fd, int milliseconds) noexcept {
    if (fd < 0) return false;
    // POLLRDHUP alone: data waiting to be read does not end the wait.
    pollfd connection{fd, POLLRDHUP, 0};
    int result = 0;
    while ((result = poll(&connection, 1, milliseconds)) < 0 && errno == EINTR) {
    }
    return result > 0 && (connection.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

// The kernel's SIGIO says the sentinel has something (events nobody reads,
// or its end); anyone else's does what it would have done.
extern "C" void on_sentinel(int /*unused*/, siginfo_t* info, void* /*unused*/) {
    if (info->si_code == SI_KERNEL) {
        report_wayland_lost_in_start_up();
        return;
    }
    if (sigio_before.sa_handler != SIG_IGN) end_by_default_action(SIGIO);
}

void keep_as_sentinel(int fd) {
    loss_report.assign(diagnostic_without_backtrace(PlainMessage{wayland_lost}, std::source_location::current()));
    struct sigaction action {};
    action.sa_sigaction = on_sentinel;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGIO, &action, &sigio_before);
    sentinel_fd = fd;
    // Where the kernel cannot be asked to tell, the crash handler still looks.
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1 && fcntl(fd, F_SETOWN, getpid()) != -1) fcntl(fd, F_SETFL, flags | O_ASYNC);
}

void give_back_sentinel() {
    const int flags = fcntl(sentinel_fd, F_GETFL);
    if (flags != -1) fcntl(sentinel_fd, F_SETFL, flags & ~O_ASYNC);
    sentinel_fd = -1;
    // A SIGIO still pending is dropped first: it would take the default
    // action once restored.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGIO, &ignore, nullptr);
    sigaction(SIGIO, &sigio_before, nullptr);
}

// Whether the first bytes the compositor sends on `fd` frame a message: an
// object's id (not 0, none of the compositor's own range yet), a size
// that counts the 8-byte header, in whole 32-bit words and within the
// protocol's 4096 bytes. Bytes that frame none would keep libwayland
// waiting for the rest, or spinning over it, for ever. Waits for the
// header; a hang-up before it is left to libwayland to find.
bool answers_in_frames(int fd) {
    if (fd < 0) return true;
    std::array<std::uint32_t, 2> header{};
    ssize_t got = 0;
    while ((got = recv(fd, header.data(), sizeof header, MSG_PEEK | MSG_WAITALL)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof header)) return true;
    constexpr std::uint32_t first_compositor_id = 0xFF000000;
    constexpr std::uint32_t header_size = 8;
    constexpr std::uint32_t largest_message = 4096;
    const std::uint32_t object = header[0];
    const std::uint32_t size = header[1] >> 16U;
    return object != 0 && object < first_compositor_id && size >= header_size && size % 4 == 0 &&
           size <= largest_message;
}

// The first SDL seen to start on a compositor without a seat.
bool sdl_copes_without_a_seat(SDL_version& running) {
    SDL_GetVersion(&running);
    return SDL_VERSIONNUM(running.major, running.minor, running.patch) >= SDL_VERSIONNUM(2, 32, 0);
}

}  // namespace

WaylandLook::WaylandLook() {
    if (std::getenv("WAYLAND_SOCKET") != nullptr || !wayland_display_named() || !sdl_tries_wayland_first()) return;
    std::unique_ptr<wl_display, Disconnect> display(wl_display_connect(nullptr));
    if (!display) return;
    static const wl_registry_listener listener{on_global, on_global_remove};
    Globals globals;
    bool answered = false;
    if (wl_registry* registry = wl_display_get_registry(display.get()); registry != nullptr) {
        wl_registry_add_listener(registry, &listener, &globals);
        answered = wl_display_flush(display.get()) >= 0 && answers_in_frames(wl_display_get_fd(display.get())) &&
                   wl_display_roundtrip(display.get()) >= 0;
        wl_registry_destroy(registry);
    }
    if (!answered) fatal_exit(PlainMessage{wayland_lost});
    SDL_version running{};
    if (!globals.seat && !sdl_copes_without_a_seat(running)) {
        fatal_exit(PlainMessage{"The Wayland display has no input seat, without which SDL " +
                                std::to_string(running.major) + "." + std::to_string(running.minor) + "." +
                                std::to_string(running.patch) + " cannot start"});
    }
    keep_as_sentinel(wl_display_get_fd(display.get()));
    // Gone before the kernel was asked to tell.
    if (hung_up(sentinel_fd)) {
        give_back_sentinel();
        fatal_exit(PlainMessage{wayland_lost});
    }
    display_ = display.release();
    decorates_ = globals.decorations;
}

WaylandLook::~WaylandLook() {
    if (display_ == nullptr) return;
    give_back_sentinel();
    wl_display_disconnect(display_);
}

void report_wayland_lost_in_start_up() noexcept {
    if (current_phase() != Phase::start_up || !hung_up(sentinel_fd)) return;
    write_to_standard_error(loss_report.view());
    _exit(failure_status);
}

void report_x_lost_in_start_up() noexcept {
    if (current_phase() != Phase::start_up || x_loss_ready == 0 || !x_connection_hung_up()) return;
    write_to_standard_error(x_loss_report.view());
    _exit(failure_status);
}

void watch_x_display() {
    XSetErrorHandler(on_refused_request);
    XSetIOErrorHandler(on_lost_connection);
    make_x_loss_ready(std::getenv("DISPLAY"));
}

WaylandWatch::WaylandWatch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_WAYLAND) {
        display_ = info.info.wl.display;
    }
}

void WaylandWatch::check() const {
    if (display_ == nullptr) return;
    if (hung_up(wl_display_get_fd(display_)) || wl_display_get_error(display_) != 0) {
        fatal_exit_at_once(PlainMessage{wayland_lost});
    }
}

}  // namespace parade
