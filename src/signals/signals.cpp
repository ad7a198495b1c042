// SPDX-License-Identifier: Zlib
#include "signals/signals.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstddef>
#include <span>
#include <ctime>
#include <string_view>
#include <system_error>

#include "diagnostic/message.hpp"
#include "diagnostic/standard_error.hpp"
#include "tunables.hpp"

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

// How the deadline is kept in this run. A timer of the program's own, on a
// real-time signal, where the system gives one; where it refuses (a timer
// needs a queued signal of its own, and RLIMIT_SIGPENDING may leave none),
// the process's interval timer, whose SIGALRM needs no queue: SIGALRM is
// then caught, and one that the interval timer did not send still takes
// the action it came with.
enum class Deadline { posix_timer, interval_timer };

// What the handlers read, in one place. Each part says who writes it and
// when; begin_run() puts it all back as at the start of the process.
struct HandlerState {
    // Written by the program, read by the crash handler.
    volatile std::sig_atomic_t phase = static_cast<int>(Phase::start_up);

    // Written by on_stop (the first stop signal's number; 0: none), read by
    // the program and by on_deadline.
    volatile std::sig_atomic_t stop_signal = 0;
    // Written by release_finished, read by on_stop and on_deadline.
    volatile std::sig_atomic_t released = 0;
    // Written by the program (note_progress), read by on_deadline.
    volatile std::sig_atomic_t steps = 0;
    // Written and read by on_stop and on_deadline alone, each of which
    // holds the other back: what they last saw of the process getting on.
    struct Progress {
        int steps = 0;
        long long wakes = -1;  // the main thread's voluntary context switches; -1: not known
        long long page_reads = -1;  // page faults that read a file; -1: not known
        long long processor_wait_ns = -1;  // runnable, waiting for a processor; -1: not known
        long long running_ns = -1;  // on a processor; -1: not known
        // The same of the process's other threads, summed; -1: not known.
        long long others_processor_wait_ns = -1;
        long long others_running_ns = -1;
        // Whether one of them is on a processor or waiting for one (whose
        // wait the kernel adds to its sum only once it runs again).
        bool others_runnable = false;
        std::chrono::nanoseconds stop_at{};
        std::chrono::nanoseconds looked_at{};  // the last look (or the stop), when the timer was armed
        // Since the last sign: blocked, and running (the time spent waiting
        // for a processor left out).
        std::chrono::nanoseconds quiet_blocked{};
        std::chrono::nanoseconds quiet_running{};
        long long wakes_at_sign = -1;
        int handled_at_sign = 0;
    } seen;
    // Written by every handler of the program's stop and deadline, as it
    // begins (each wakes the main thread once at most, when it was blocked),
    // read by on_deadline.
    volatile std::sig_atomic_t handled = 0;
    // Written by catch_stop_signals before it installs the handlers that
    // read them, and left alone until release_finished has taken those
    // handlers away.
    Deadline deadline_kind = Deadline::posix_timer;
    timer_t deadline_timer{};
    int deadline_signal = 0;
    bool alarm_came_ignored = false;

    // The two losses a handler reports. Ordinary code writes a loss's other
    // fields only while its `ready` is 0, then sets it to 1 (a signal
    // fence between); a handler reads them only while `ready` is 1.
    struct HangUp {
        volatile std::sig_atomic_t ready = 0;
        int fd = -1;
        FixedText<1024> report;
        struct sigaction sigio_before {};  // SIGIO's disposition before the program took it
    } hang_up;
    struct LostPeer {
        volatile std::sig_atomic_t ready = 0;
        FixedText<1024> report;
        FixedText<sizeof(sockaddr_un::sun_path)> local_name;
        int tcp_port = 0;
    } lost_peer;
};

// The handlers take no context. NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
HandlerState state;

constexpr std::array crash_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Below: only async-signal-safe calls in the handlers and in what they
// call. (setitimer is not on POSIX's list; on Linux it is one system call.)

// Ends the process by `signal_number`'s default action, as if the program
// had never caught it.
[[noreturn]] void end_by_default_action(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // Held back while the handler runs; let through, it ends the process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    raise(signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + signal_number);  // not reached: the default action ends the process
}

[[noreturn]] void end_with_report(std::string_view report) {
    write_to_standard_error(report);
    _exit(failure_status);
}

std::chrono::nanoseconds monotonic_now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// What the /proc file `path` (from the folder `folder`) holds, up to the
// buffer's size.
std::string_view read_proc(const char* path, std::span<char> into, int folder = AT_FDCWD) noexcept {
    const int fd = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t got = 0;
    ssize_t n = 0;
    while (got < into.size() && (n = read(fd, into.subspan(got).data(), into.size() - got)) > 0) {
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return {into.data(), got};
}

// The number that follows `key` in `text`, or -1.
long long number_after(std::string_view text, std::string_view key) noexcept {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return -1;
    text.remove_prefix(at + key.size());
    long long value = -1;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) return -1;
    return value;
}

// What a /proc stat file holds after the command's name, which may itself
// hold spaces and parentheses; empty if it is not there.
std::string_view after_command_name(std::string_view stat) noexcept {
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string_view::npos) return {};
    return stat.substr(name_end + 1);
}

// The process's page faults that had to read a file (majflt, the tenth
// field after the command's name), or -1.
long long page_reads_now() noexcept {
    std::array<char, 1024> text{};
    std::string_view stat = after_command_name(read_proc("/proc/self/stat", text));
    constexpr int fields_before = 9;
    for (int field = 0; field < fields_before + 1; ++field) {
        const std::size_t space = stat.find(' ');
        if (space == std::string_view::npos) return -1;
        stat.remove_prefix(space + 1);
    }
    return number_after(stat, "");
}

// Whether the thread whose stat is `stat` is running or waiting for a
// processor.
bool runnable(std::string_view stat) noexcept {
    return after_command_name(stat).starts_with(" R");
}

// Calls `visit` with each entry of the open folder `folder` whose name is
// a number (a descriptor, a thread), and the name, until `visit` returns
// true; whether one did. Reads the folder itself, as a handler may.
template <typename Number, typename Visit>
bool find_numbered_entry(int folder, Visit visit) noexcept {
    alignas(dirent64) std::array<char, 4096> entries{};
    ssize_t got = 0;
    while ((got = getdents64(folder, entries.data(), entries.size())) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries.data() + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            Number number{};
            if (std::from_chars(name.data(), name.data() + name.size(), number).ec == std::errc{} &&
                visit(number, name)) {
                return true;
            }
        }
    }
    return false;
}

// The process's other threads' time on a processor and waiting for one,
// summed (each thread's schedstat), and whether one is runnable, into
// `now`.
void add_other_threads(HandlerState::Progress& now) noexcept {
    const int folder = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    long long running = 0;
    long long waited = 0;
    bool any_runnable = false;
    const pid_t main_thread = getpid();
    std::array<char, 64> path{};
    std::array<char, 1024> text{};
    find_numbered_entry<pid_t>(folder, [&](pid_t thread, std::string_view name) noexcept {
        constexpr std::string_view schedstat_file = "/schedstat";
        constexpr std::string_view stat_file = "/stat";
        if (thread == main_thread || name.size() + schedstat_file.size() >= path.size()) return false;
        char* const after_name = std::copy(name.begin(), name.end(), path.begin());
        *std::copy(stat_file.begin(), stat_file.end(), after_name) = '\0';
        any_runnable = any_runnable || runnable(read_proc(path.data(), text, folder));
        *std::copy(schedstat_file.begin(), schedstat_file.end(), after_name) = '\0';
        const std::string_view schedstat = read_proc(path.data(), text, folder);
        const long long thread_running = number_after(schedstat, "");
        const long long thread_waited = number_after(schedstat, " ");
        // A thread gone meanwhile has no file: it counts no more.
        if (thread_running >= 0 && thread_waited >= 0) {
            running += thread_running;
            waited += thread_waited;
        }
        return false;
    });
    close(folder);
    now.others_running_ns = running;
    now.others_processor_wait_ns = waited;
    now.others_runnable = any_runnable;
}

// How far the process has got now: its steps, how often it has read a
// page of a file (a library being loaded), how often its main thread has
// blocked and been woken again (as an answer from its display wakes it),
// and how long that thread has waited for a processor. (The handler may run on any
// thread: /proc/self is the main thread's.)
HandlerState::Progress progress_now() noexcept {
    HandlerState::Progress now = state.seen;
    now.steps = state.steps;
    std::array<char, 2048> text{};
    now.wakes = number_after(read_proc("/proc/self/status", text), "voluntary_ctxt_switches:\t");
    now.page_reads = page_reads_now();
    const std::string_view schedstat = read_proc("/proc/self/schedstat", text);
    now.running_ns = number_after(schedstat, "");
    now.processor_wait_ns = number_after(schedstat, " ");
    add_other_threads(now);
    return now;
}

// Whether the process got on since the last sign of it: a step finished,
// a page of a file read in (the look comes only after such a read, which
// keeps off signals while a loaded disk takes its time), or its main
// thread woken more often than these handlers themselves wake it (the
// looks, and a stream of stop signals).
bool got_on(const HandlerState::Progress& before, const HandlerState::Progress& now) noexcept {
    return now.steps != before.steps || now.page_reads != before.page_reads ||
           (before.wakes_at_sign >= 0 && now.wakes - before.wakes_at_sign > state.handled - before.handled_at_sign);
}

// What of `elapsed` since the last look the main thread spent running,
// and blocked; the rest it waited for a processor, whether preempted in
// its work or woken by this look (the look then comes late, but the
// thread was blocked only until the timer's expiry).
void add_quiet(const HandlerState::Progress& before, HandlerState::Progress& now,
               std::chrono::nanoseconds elapsed) noexcept {
    using std::chrono::nanoseconds;
    if (before.running_ns < 0 || now.running_ns < 0 || before.processor_wait_ns < 0 || now.processor_wait_ns < 0) {
        now.quiet_blocked += elapsed;
        return;
    }
    const nanoseconds running(now.running_ns - before.running_ns);
    const nanoseconds waited(std::max(now.processor_wait_ns - before.processor_wait_ns, 0LL));
    // The main thread may be blocked on another of the process's threads
    // (a GL driver waits for its shader cache's writer, a thread of the
    // least priority, as the display closes): that thread's time on a
    // processor counts as running, and its wait for one as a wait; one
    // runnable now is taken to have waited since the last look.
    nanoseconds others_running{};
    nanoseconds others_waited{};
    if (before.others_running_ns >= 0 && now.others_running_ns >= 0) {
        others_running = std::clamp(nanoseconds(now.others_running_ns - before.others_running_ns), nanoseconds{0},
                                    elapsed);
        others_waited = now.others_runnable ? elapsed
                                            : std::max(nanoseconds(now.others_processor_wait_ns -
                                                                   before.others_processor_wait_ns),
                                                       nanoseconds{0});
    }
    now.quiet_running += std::min(running + others_running, elapsed);
    now.quiet_blocked += std::max(elapsed - running - waited - others_running - others_waited, nanoseconds{0});
}

void arm(std::chrono::nanoseconds after) {
    constexpr long per_second = 1'000'000'000;
    const auto nanoseconds = static_cast<long long>(after.count());
    if (state.deadline_kind == Deadline::posix_timer) {
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(nanoseconds / per_second);
        when.it_value.tv_nsec = static_cast<long>(nanoseconds % per_second);
        // Cannot fail: the timer exists and the time is valid.
        timer_settime(state.deadline_timer, 0, &when, nullptr);
    } else {
        itimerval when{};
        when.it_value.tv_sec = static_cast<time_t>(nanoseconds / per_second);
        when.it_value.tv_usec = static_cast<suseconds_t>(nanoseconds % per_second / 1000);
        setitimer(ITIMER_REAL, &when, nullptr);
    }
}

extern "C" void on_stop(int signal_number) {
    state.handled = state.handled + 1;
    // Only the first counts, and only it sets the deadline: a stream of
    // signals must not keep pushing it back.
    if (state.stop_signal != 0) return;
    const int saved_errno = errno;
    state.stop_signal = signal_number;
    if (state.released == 0) {
        state.seen = progress_now();
        state.seen.stop_at = state.seen.looked_at = monotonic_now();
        state.seen.quiet_blocked = state.seen.quiet_running = {};
        state.seen.wakes_at_sign = state.seen.wakes;
        state.seen.handled_at_sign = state.handled;
        arm(stop_look_interval);
    }
    errno = saved_errno;
}

// Whether the signal is the deadline's own expiry: the timer's (SI_TIMER)
// or the interval timer's (SI_KERNEL); the same signal sent by a process
// has SI_USER or SI_QUEUE. A process may queue one that claims SI_TIMER
// too, but a real expiry leaves the one-shot timer disarmed; SI_KERNEL
// cannot be forged.
bool is_expiry(const siginfo_t& info) {
    if (state.deadline_kind == Deadline::interval_timer) return info.si_code == SI_KERNEL;
    if (info.si_code != SI_TIMER) return false;
    itimerspec left{};
    return timer_gettime(state.deadline_timer, &left) == 0 && left.it_value.tv_sec == 0 &&
           left.it_value.tv_nsec == 0;
}

// The deadline's look: a process that has been quiet for the limit (no
// sign of getting on; blocked, or running at a discount, the time it
// waited for a processor not counted), or whose stop has taken the bound,
// is stuck, and ends by the stop signal; any other is looked at again.
void look_at_the_stop() noexcept {
    const int saved_errno = errno;
    HandlerState::Progress now = progress_now();
    const std::chrono::nanoseconds at = monotonic_now();
    if (got_on(state.seen, now)) {
        now.quiet_blocked = now.quiet_running = {};
        now.wakes_at_sign = now.wakes;
        now.handled_at_sign = state.handled;
    } else {
        add_quiet(state.seen, now, at - state.seen.looked_at);
    }
    if (now.quiet_blocked + now.quiet_running / stop_running_discount >= stop_quiet_limit ||
        at - now.stop_at >= stop_bound) {
        end_by_default_action(state.stop_signal);
    }
    now.looked_at = monotonic_now();
    state.seen = now;
    arm(stop_look_interval);
    errno = saved_errno;
}

extern "C" void on_deadline(int /*unused*/, siginfo_t* info, void* /*unused*/) {
    state.handled = state.handled + 1;
    if (is_expiry(*info)) {
        if (state.stop_signal != 0 && state.released == 0) look_at_the_stop();
        return;
    }
    // Another's SIGALRM does what it would have done had the program not
    // caught it; another's real-time signal changes nothing.
    if (state.deadline_kind == Deadline::interval_timer && !state.alarm_came_ignored) {
        end_by_default_action(SIGALRM);
    }
}

// In start-up, the sentinel connection hung up: the loss.
void report_hang_up_in_start_up() noexcept {
    if (current_phase() != Phase::start_up || state.hang_up.ready == 0 || !hung_up(state.hang_up.fd)) return;
    end_with_report(state.hang_up.report.view());
}

// The kernel's SIGIO says the sentinel has something (events nobody reads,
// or its end); anyone else's does what it would have done.
extern "C" void on_sigio(int /*unused*/, siginfo_t* info, void* /*unused*/) {
    if (info->si_code == SI_KERNEL) {
        report_hang_up_in_start_up();
        return;
    }
    if (state.hang_up.sigio_before.sa_handler != SIG_IGN) end_by_default_action(SIGIO);
}

// Whether the peer of `fd` is the lost peer's: its Unix socket or its TCP
// port.
bool is_the_lost_peer(int fd) noexcept {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    const int port = state.lost_peer.tcp_port;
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
            return !name.empty() && name == state.lost_peer.local_name.view();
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

extern "C" void on_crash(int signal_number) {
    // SDL's start-up crashing on a display that has gone is the loss.
    report_hang_up_in_start_up();
    if (current_phase() == Phase::start_up && state.lost_peer.ready != 0 && lost_peer_hung_up()) {
        end_with_report(state.lost_peer.report.view());
    }
    std::array<char, 128> line{};
    const std::size_t length = crash_line(signal_number, current_phase(), line);
    write_to_standard_error({line.data(), length});
    // The handler was reset as it was called (SA_RESETHAND), and the signal
    // is held back until it returns: a fault then strikes again, a signal
    // that was sent arrives again, and either takes the default action.
    raise(signal_number);
}

// The two stop signals and the deadline's.
sigset_t program_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, state.deadline_signal);
    return set;
}

// One that came ignored (a background job of a script) stays ignored.
bool came_ignored(int signal_number) {
    struct sigaction action {};
    return sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

void install_stop(int signal_number) {
    if (came_ignored(signal_number)) return;
    struct sigaction action {};
    action.sa_handler = on_stop;
    // Library calls go on where they were; the deadline, not an
    // interrupted call, ends a stuck program.
    action.sa_flags = SA_RESTART;
    action.sa_mask = program_signals();
    sigaction(signal_number, &action, nullptr);
}

void install_deadline() {
    struct sigaction action {};
    action.sa_sigaction = on_deadline;
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    action.sa_mask = program_signals();
    sigaction(state.deadline_signal, &action, nullptr);
}

// A timer of this run's own, or the interval timer where the system
// refuses one.
void make_deadline() {
    state.deadline_signal = SIGRTMIN;
    sigevent event{};
    event.sigev_signo = state.deadline_signal;
    // To this thread, whose wakes the looks count (an expiry it takes while
    // blocked is one of them); any thread where the system will not.
    event.sigev_notify = SIGEV_THREAD_ID;
    event._sigev_un._tid = gettid();  // sigev_notify_thread_id, which Debian 12's C library does not name
    if (timer_create(CLOCK_MONOTONIC, &event, &state.deadline_timer) == 0) {
        state.deadline_kind = Deadline::posix_timer;
        return;
    }
    event.sigev_notify = SIGEV_SIGNAL;
    if (timer_create(CLOCK_MONOTONIC, &event, &state.deadline_timer) == 0) {
        state.deadline_kind = Deadline::posix_timer;
        return;
    }
    state.deadline_kind = Deadline::interval_timer;
    state.deadline_signal = SIGALRM;
    state.alarm_came_ignored = came_ignored(SIGALRM);
}

// Disarmed and given back, the deadline's signal as it was before. An
// expiry already queued is discarded first (ignoring a signal drops what
// is pending of it): taken after the restore, it would end the process.
void give_back_deadline() {
    arm(std::chrono::nanoseconds{0});
    if (state.deadline_kind == Deadline::posix_timer) timer_delete(state.deadline_timer);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    sigaction(state.deadline_signal, &action, nullptr);
    if (state.deadline_kind == Deadline::interval_timer && state.alarm_came_ignored) return;
    action.sa_handler = SIG_DFL;
    sigaction(state.deadline_signal, &action, nullptr);
}

}  // namespace

void begin_run() noexcept {
    state.phase = static_cast<int>(Phase::start_up);
    state.stop_signal = 0;
    state.released = 0;
    state.steps = 0;
    state.handled = 0;
    state.hang_up.ready = 0;
    state.hang_up.fd = -1;
    state.lost_peer.ready = 0;
}

void enter_phase(Phase phase) noexcept { state.phase = static_cast<int>(phase); }

Phase current_phase() noexcept { return static_cast<Phase>(static_cast<int>(state.phase)); }

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

void report_crashes() {
    static std::array<char, std::size_t{64} * 1024> crash_stack{};
    stack_t stack{};
    stack.ss_sp = crash_stack.data();
    stack.ss_size = crash_stack.size();
    const bool own_stack = sigaltstack(&stack, nullptr) == 0;
    for (const int signal_number : crash_signals) {
        struct sigaction action {};
        action.sa_handler = on_crash;
        action.sa_flags = SA_RESETHAND | (own_stack ? SA_ONSTACK : 0);
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

void step_aside_for_abort() noexcept { std::signal(SIGABRT, SIG_DFL); }

void catch_stop_signals() {
    make_deadline();
    install_deadline();
    // Caught before SDL starts: SDL then leaves them to the program.
    install_stop(SIGTERM);
    install_stop(SIGINT);
    // A stop signal held back by whoever started the program would never
    // arrive, nor would the deadline.
    const sigset_t signals = program_signals();
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

bool stop_requested() { return state.stop_signal != 0; }

void note_progress() noexcept { state.steps = state.steps + 1; }

void release_finished() {
    state.released = 1;
    give_back_deadline();
}

void report_hang_up_of(int fd, std::string_view report) {
    state.hang_up.ready = 0;
    state.hang_up.fd = fd;
    state.hang_up.report.assign(report);
    struct sigaction action {};
    action.sa_sigaction = on_sigio;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    struct sigaction before {};
    sigaction(SIGIO, nullptr, &before);
    state.hang_up.sigio_before = before;
    std::atomic_signal_fence(std::memory_order_release);
    state.hang_up.ready = 1;
    sigaction(SIGIO, &action, nullptr);
    // Where the kernel cannot be asked to tell, the crash handler still
    // looks.
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1 && fcntl(fd, F_SETOWN, getpid()) != -1) fcntl(fd, F_SETFL, flags | O_ASYNC);
}

void stop_reporting_hang_up() {
    if (state.hang_up.ready == 0) return;
    const int fd = state.hang_up.fd;
    const struct sigaction before = state.hang_up.sigio_before;
    state.hang_up.ready = 0;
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
    state.lost_peer.ready = 0;
    state.lost_peer.report.assign(report);
    state.lost_peer.local_name.assign(local_name);
    state.lost_peer.tcp_port = tcp_port;
    std::atomic_signal_fence(std::memory_order_release);
    state.lost_peer.ready = 1;
}

bool hung_up(int fd) noexcept {
    if (fd < 0) return false;
    pollfd connection{fd, POLLRDHUP, 0};
    return poll(&connection, 1, 0) > 0 && (connection.revents & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
}

}  // namespace parade
