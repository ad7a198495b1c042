// SPDX-License-Identifier: Zlib
#include "process/stop_signals.hpp"

#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace parade {
namespace {

// From the first stop signal to the end of the release. A normal stop
// takes what is left of a frame, its pause (100 ms), one more frame at
// most, its pause, and the release: 0.22 s measured here, 0.23 s at most
// on two busy cores, 0.27 s in the sanitizer build. The deadline leaves
// about twice that, and room for a stuck process to end within a second
// of the signal even where its exit takes long: giving back the 3 GB of a
// 16384 by 16384 picture being decoded takes 0.15 to 0.35 s, the
// sanitizer build's shadow memory 0.3 s.
constexpr long deadline_ns = 500'000'000;

// How the deadline is kept in this run. A timer of the program's own, on a
// real-time signal, where the system gives one; where it refuses (a timer
// needs a queued signal of its own, and RLIMIT_SIGPENDING may leave none),
// the process's interval timer, whose SIGALRM needs no queue: SIGALRM is
// then caught, and one that the interval timer did not send still takes
// the action it came with.
enum class Deadline { posix_timer, interval_timer };

// Shared with the handlers, which take no context: the sig_atomic_t ones
// written by the handlers and read by the program; the rest set before any
// handler is in place and left alone until the release is over.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t requested = 0;  // the first stop signal's number
volatile std::sig_atomic_t releasing_done = 0;

Deadline deadline_kind = Deadline::posix_timer;
timer_t deadline_timer{};
int deadline_signal = 0;
bool alarm_came_ignored = false;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Only async-signal-safe calls in the handlers and in what they call.
// (setitimer is not on POSIX's list; on Linux it is one system call.)
void arm(long nanoseconds) {
    constexpr long per_second = 1'000'000'000;
    if (deadline_kind == Deadline::posix_timer) {
        itimerspec when{};
        when.it_value.tv_sec = nanoseconds / per_second;
        when.it_value.tv_nsec = nanoseconds % per_second;
        // Cannot fail: the timer exists and the time is valid.
        timer_settime(deadline_timer, 0, &when, nullptr);
    } else {
        itimerval when{};
        when.it_value.tv_sec = nanoseconds / per_second;
        when.it_value.tv_usec = nanoseconds % per_second / 1000;
        setitimer(ITIMER_REAL, &when, nullptr);
    }
}

extern "C" void on_stop(int signal_number) {
    // Only the first counts, and only it sets the deadline: a stream of
    // signals must not keep pushing it back.
    if (requested != 0) return;
    const int saved_errno = errno;
    requested = signal_number;
    if (releasing_done == 0) arm(deadline_ns);
    errno = saved_errno;
}

// Whether the signal is the deadline's own expiry: the timer's (SI_TIMER)
// or the interval timer's (SI_KERNEL); the same signal sent by a process
// has SI_USER or SI_QUEUE. A process may queue one that claims SI_TIMER
// too, but a real expiry leaves the one-shot timer disarmed; SI_KERNEL
// cannot be forged.
bool is_expiry(const siginfo_t& info) {
    if (deadline_kind == Deadline::interval_timer) return info.si_code == SI_KERNEL;
    if (info.si_code != SI_TIMER) return false;
    itimerspec left{};
    return timer_gettime(deadline_timer, &left) == 0 && left.it_value.tv_sec == 0 && left.it_value.tv_nsec == 0;
}

extern "C" void on_deadline(int /*unused*/, siginfo_t* info, void* /*unused*/) {
    if (is_expiry(*info)) {
        if (requested != 0 && releasing_done == 0) end_by_default_action(requested);
        return;
    }
    // Another's SIGALRM does what it would have done had the program not
    // caught it; another's real-time signal changes nothing.
    if (deadline_kind == Deadline::interval_timer && !alarm_came_ignored) end_by_default_action(SIGALRM);
}

// The two stop signals and the deadline's.
sigset_t program_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, deadline_signal);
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
    sigaction(deadline_signal, &action, nullptr);
}

// A timer of this run's own, or the interval timer where the system
// refuses one.
void make_deadline() {
    deadline_signal = SIGRTMIN;
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = deadline_signal;
    if (timer_create(CLOCK_MONOTONIC, &event, &deadline_timer) == 0) {
        deadline_kind = Deadline::posix_timer;
        return;
    }
    deadline_kind = Deadline::interval_timer;
    deadline_signal = SIGALRM;
    alarm_came_ignored = came_ignored(SIGALRM);
}

// Disarmed and given back, the deadline's signal as it was before. An
// expiry already queued is discarded first (ignoring a signal drops what
// is pending of it): taken after the restore, it would end the process.
void give_back_deadline() {
    arm(0);
    if (deadline_kind == Deadline::posix_timer) timer_delete(deadline_timer);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = SIG_IGN;
    sigaction(deadline_signal, &action, nullptr);
    if (deadline_kind == Deadline::interval_timer && alarm_came_ignored) return;
    action.sa_handler = SIG_DFL;
    sigaction(deadline_signal, &action, nullptr);
}

}  // namespace

void end_by_default_action(int signal_number) {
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

void catch_stop_signals() {
    requested = 0;
    releasing_done = 0;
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

bool stop_requested() { return requested != 0; }

void release_finished() {
    releasing_done = 1;
    give_back_deadline();
}

}  // namespace parade
