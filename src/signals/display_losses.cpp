// SPDX-License-Identifier: Zlib
#include "signals/display_losses.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "diagnostic/fatal.hpp"
#include "diagnostic/run_phase.hpp"
#include "signals/dispositions.hpp"
#include "signals/proc_files.hpp"

namespace parade {
namespace {

// A text kept for a handler: copied in by ordinary code, read there
// without allocating; cut to its size.
template <std::size_t size>
class FixedText {
public:
    void assign(std::string_view text) noexcept {
        length_ = std::min(text.size(), size);
        std::copy_n(text.begin(), length_, chars_.begin());
    }
    [[nodiscard]] std::string_view view() const noexcept { return {chars_.data(), length_}; }

private:
    std::array<char, size> chars_{};
    std::size_t length_ = 0;
};

// Ordinary code writes a loss's other fields only while its `ready` is 0,
// then sets it to 1 (a signal fence between); a handler reads them only
// while `ready` is 1.
struct HangUp {
    volatile std::sig_atomic_t ready = 0;
    int fd = -1;
    FixedText<1024> report;
    struct sigaction sigio_before {};  // SIGIO's disposition before the program took it
};
struct LostPeer {
    volatile std::sig_atomic_t ready = 0;
    FixedText<1024> report;
    FixedText<sizeof(sockaddr_un::sun_path)> local_name;
    int tcp_port = 0;
};

// The handlers take no context. NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
HangUp hang_up;
LostPeer lost_peer;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// In start-up, the sentinel connection hung up: the loss.
void report_hang_up_in_start_up() noexcept {
    if (current_phase() != Phase::start_up || hang_up.ready == 0 || !hung_up(hang_up.fd)) return;
    exit_with_report(hang_up.report.view());
}

// The kernel's SIGIO says the sentinel has something (events nobody reads,
// or its end); anyone else's does what it would have done.
extern "C" void on_sigio(int /*unused*/, siginfo_t* info, void* /*unused*/) {
    if (info->si_code == SI_KERNEL) {
        report_hang_up_in_start_up();
        return;
    }
    if (hang_up.sigio_before.sa_handler != SIG_IGN) end_by_default_action(SIGIO);
}

// Whether the peer of `fd` is the lost peer's: its Unix socket or its TCP
// port.
bool is_the_lost_peer(int fd) noexcept {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    const int port = lost_peer.tcp_port;
    switch (peer.ss_family) {
        case AF_UNIX: {
            const auto& local = reinterpret_cast<const sockaddr_un&>(peer);
            std::string_view name(local.sun_path,
                                  std::min<std::size_t>(length, sizeof local) - offsetof(sockaddr_un, sun_path));
            if (!name.empty() && name.front() == '\0') {
                name.remove_prefix(1);  // abstract: no end mark
            } else {
                name = name.substr(0, name.find('\0'));
            }
            return !name.empty() && name == lost_peer.local_name.view();
        }
        case AF_INET:
            return port != 0 && ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port) == port;
        case AF_INET6:
            return port != 0 && ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port) == port;
        default:
            return false;
    }
}

// Whether a connection to the lost peer is open and has hung up, among all
// the process's descriptors.
bool lost_peer_hung_up() noexcept {
    const int folder = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const bool found = find_numbered_entry<int>(folder, [folder](int fd, std::string_view) noexcept {
        return fd != folder && is_the_lost_peer(fd) && hung_up(fd);
    });
    close(folder);
    return found;
}

}  // namespace

void report_hang_up_of(int fd, std::string_view report) {
    hang_up.ready = 0;
    hang_up.fd = fd;
    hang_up.report.assign(report);
    struct sigaction action {};
    action.sa_sigaction = on_sigio;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction before {};
    sigaction(SIGIO, nullptr, &before);
    hang_up.sigio_before = before;
    std::atomic_signal_fence(std::memory_order_release);
    hang_up.ready = 1;
    sigaction(SIGIO, &action, nullptr);
    // Where the kernel cannot be asked to tell, the crash handler still
    // looks.
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1 && fcntl(fd, F_SETOWN, getpid()) != -1) fcntl(fd, F_SETFL, flags | O_ASYNC);
}

void stop_reporting_hang_up() {
    if (hang_up.ready == 0) return;
    const int fd = hang_up.fd;
    const struct sigaction before = hang_up.sigio_before;
    hang_up.ready = 0;
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_ASYNC);
    // A SIGIO still pending is dropped first: it would take the default
    // action once restored.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGIO, &ignore, nullptr);
    sigaction(SIGIO, &before, nullptr);
}

void report_crash_on_lost_peer(std::string_view report, std::string_view local_name, int tcp_port) {
    lost_peer.ready = 0;
    lost_peer.report.assign(report);
    lost_peer.local_name.assign(local_name);
    lost_peer.tcp_port = tcp_port;
    std::atomic_signal_fence(std::memory_order_release);
    lost_peer.ready = 1;
}

void report_display_loss_in_start_up() noexcept {
    report_hang_up_in_start_up();
    if (current_phase() == Phase::start_up && lost_peer.ready != 0 && lost_peer_hung_up()) {
        exit_with_report(lost_peer.report.view());
    }
}

bool hung_up(int fd, std::chrono::milliseconds wait) noexcept {
    if (fd < 0) return false;
    pollfd connection{fd, POLLRDHUP, 0};
    int result = 0;
    while ((result = poll(&connection, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
    }
    return result > 0 && (connection.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

}  // namespace parade
