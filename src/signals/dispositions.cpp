// SPDX-License-Identifier: Zlib
#include "signals/dispositions.hpp"

#include <pthread.h>
#include <unistd.h>

namespace parade {

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

bool came_ignored(int signal_number) {
    struct sigaction action {};
    return sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

void end_by_default_action(int signal_number) noexcept {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // Held back on this thread (in its handler, or by the thread's mask);
    // let through, it ends the process.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    raise(signal_number);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + signal_number);  // not reached: the default action ends the process
}

sigset_t all_but_crash_signals() noexcept {
    sigset_t set;
    sigfillset(&set);
    for (const int fault : crash_signals) sigdelset(&set, fault);
    return set;
}

}  // namespace parade
