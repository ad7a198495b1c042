// SPDX-License-Identifier: Zlib
#include "process/stop_signals.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace parade {
namespace {

// From the first stop signal to the end of the release. A normal stop
// takes what is left of a frame, its pause (100 ms), one more frame at
// most, its pause, and the release: 0.22 s measured here, 0.27 s in the
// sanitizer build. The deadline leaves more than twice that, and room for
// a stuck process to end within a second of the signal even where its
// exit takes long (the sanitizer build's memory takes 0.3 s to give back).
constexpr long deadline_ns = 650'000'000;

// Shared with the handlers, which take no context: written by them and
// read by the program, each a sig_atomic_t; the timer and its signal are
// set before any handler is in place.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t requested = 0;  // the first stop signal's number
volatile std::sig_atomic_t releasing_done = 0;

timer_t deadline{};
bool have_deadline_timer = false;
int deadline_signal = 0;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Only async-signal-safe calls here and in on_deadline.
extern "C" void on_stop(int signal_number) {
    // Only the first counts, and only it sets the deadline: a stream of
    // signals must not keep pushing it back.
    if (requested != 0) return;
    const int saved_errno = errno;
    requested = signal_number;
    if (releasing_done == 0 && have_deadline_timer) {
        itimerspec when{};
        when.it_value.tv_nsec = deadline_ns;
        timer_settime(deadline, 0, &when, nullptr);
    }
    errno = saved_errno;
}

extern "C" void on_deadline(int /*unused*/, siginfo_t* info, void* /*unused*/) {
    // The timer's alone: the same signal sent by anyone else changes nothing.
    if (info->si_code != SI_TIMER || requested == 0 || releasing_done != 0) return;
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(requested, &default_action, nullptr);
    // Held back while this handler runs; let through, it ends the process.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, requested);
    raise(requested);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    _exit(128 + requested);  // not reached: the default action ends the process
}

// The two stop signals and the deadline's.
sigset_t program_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    if (have_deadline_timer) sigaddset(&set, deadline_signal);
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

void disarm() {
    if (have_deadline_timer) {
        const itimerspec off{};
        timer_settime(deadline, 0, &off, nullptr);
    }
}

}  // namespace

void catch_stop_signals() {
    disarm();
    requested = 0;
    releasing_done = 0;
    // A real-time signal of the program's own, raised by the timer alone.
    // Without a timer (the system refused one) there is no deadline: a
    // stop still ends the program the normal way.
    if (!have_deadline_timer) {
        deadline_signal = SIGRTMIN;
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = deadline_signal;
        have_deadline_timer = timer_create(CLOCK_MONOTONIC, &event, &deadline) == 0;
    }
    if (have_deadline_timer) install_deadline();
    // Caught before SDL starts: SDL then leaves them to the program.
    install_stop(SIGTERM);
    install_stop(SIGINT);
    // A stop signal held back by whoever started the program would never
    // arrive.
    const sigset_t signals = program_signals();
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

bool stop_requested() { return requested != 0; }

void release_finished() {
    releasing_done = 1;
    disarm();
}

}  // namespace parade
