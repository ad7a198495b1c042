// SPDX-License-Identifier: Zlib
#include "media/stop_signals.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace parade {
namespace {

// Short enough that the first frame, its pause and the release still fit
// in the second after the signal when start-up completes just in time.
constexpr long deadline_ns = 750'000'000;

// Shared with the handlers, which take no context: written by them and
// read by the program, each a sig_atomic_t; the timer is made before any
// handler is in place.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t requested = 0;  // the first stop signal's number
volatile std::sig_atomic_t starting = 1;
volatile std::sig_atomic_t deadline_set = 0;

timer_t deadline{};
bool have_deadline_timer = false;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Only async-signal-safe calls here and in on_deadline.
extern "C" void on_stop(int signal_number) {
    const int saved_errno = errno;
    if (requested == 0) requested = signal_number;
    // Set once: a stream of signals must not keep pushing it back.
    if (starting != 0 && deadline_set == 0) {
        deadline_set = 1;
        if (have_deadline_timer) {
            itimerspec when{};
            when.it_value.tv_nsec = deadline_ns;
            timer_settime(deadline, 0, &when, nullptr);
        } else {
            alarm(1);
        }
    }
    errno = saved_errno;
}

extern "C" void on_deadline(int /*unused*/) {
    if (starting == 0) return;  // start-up completed after all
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
    sigaddset(&set, SIGALRM);
    return set;
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    // One that came ignored (a background job of a script) stays ignored.
    if (sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) return;
    action = {};
    action.sa_handler = handler;
    // Library calls go on where they were; the deadline, not an
    // interrupted call, ends a stuck start-up.
    action.sa_flags = SA_RESTART;
    action.sa_mask = program_signals();
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void catch_stop_signals() {
    requested = 0;
    starting = 1;
    deadline_set = 0;
    if (!have_deadline_timer) {
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = SIGALRM;
        have_deadline_timer = timer_create(CLOCK_MONOTONIC, &event, &deadline) == 0;
    }
    install(SIGALRM, on_deadline);
    // Caught before SDL starts: SDL then leaves them to the program.
    install(SIGTERM, on_stop);
    install(SIGINT, on_stop);
    // A stop signal held back by whoever started the program would never
    // arrive.
    const sigset_t signals = program_signals();
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

void start_up_done() {
    starting = 0;
    if (deadline_set != 0) {
        if (have_deadline_timer) {
            const itimerspec off{};
            timer_settime(deadline, 0, &off, nullptr);
        } else {
            alarm(0);
        }
    }
}

bool stop_requested() { return requested != 0; }

}  // namespace parade
