// SPDX-License-Identifier: Zlib
#include "signals/stop.hpp"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "monotonic_clock.hpp"
#include "progress.hpp"
#include "signals/dispositions.hpp"
#include "signals/stop_judge.hpp"
#include "signals/stop_samples.hpp"
#include "tunables.hpp"

namespace parade {
namespace {

// What the handler, the program and the judge share; the handler touches
// only `stop_signal` and `wake`, each safe there. Nothing in it needs
// destroying: the process may exit while the judge still runs.
struct StopState {
    StopState() noexcept { sem_init(&wake, 0, 0); }
    // The first stop signal's number; 0: none.
    std::atomic<int> stop_signal{0};
    std::atomic<bool> released{false};
    // Posted by the first stop signal, and as the release ends; never
    // destroyed, since a signal may still post it then.
    sem_t wake{};
    bool judging = false;
    pthread_t judge{};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The handler takes no context. NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
StopState shared;


extern "C" void on_stop(int signal_number) {
    int none = 0;
    if (!shared.stop_signal.compare_exchange_strong(none, signal_number)) end_by_default_action(signal_number);
    const int saved_errno = errno;
    sem_post(&shared.wake);
    errno = saved_errno;
}

// Waits for a post of the wake, or until `until` on the monotonic clock
// (null: for ever).
void wait_for_wake(const timespec* until) {
    while ((until == nullptr ? sem_wait(&shared.wake) : sem_clockwait(&shared.wake, CLOCK_MONOTONIC, until)) != 0 &&
           errno == EINTR) {
    }
}

// `span` from now, on the monotonic clock.
timespec monotonic_after(std::chrono::nanoseconds span) {
    const std::chrono::nanoseconds at = monotonic_now() + span;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(at);
    return {.tv_sec = static_cast<time_t>(seconds.count()), .tv_nsec = static_cast<long>((at - seconds).count())};
}

// The judge's thread: asleep until a stop, then a look every interval
// until the release is over.
extern "C" void* judge_the_stop(void* /*unused*/) {
    const pid_t self = gettid();
    wait_for_wake(nullptr);
    if (shared.released) return nullptr;
    StopJudge judge(sample_the_process(progress_steps, self));
    for (;;) {
        const timespec until = monotonic_after(stop_look_interval);
        wait_for_wake(&until);
        if (shared.released) return nullptr;
        if (judge.stuck(sample_the_process(progress_steps, self))) end_by_default_action(shared.stop_signal);
    }
}

void install_stop(int signal_number) {
    if (came_ignored(signal_number)) return;
    struct sigaction action {};
    action.sa_handler = on_stop;
    // Library calls go on where they were; the judge, not an interrupted
    // call, ends a stuck program. The other stop signal waits for this
    // one's handler.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGINT);
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void catch_stop_signals() {
    shared.stop_signal = 0;
    progress_steps = 0;
    shared.released = false;
    while (sem_trywait(&shared.wake) == 0) {
    }
    // The judge takes none of the process's signals: their handlers run
    // where they always have.
    const sigset_t judge_mask = all_but_crash_signals();
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &judge_mask, &before);
    // Where no thread can be had, there is no judge.
    shared.judging = pthread_create(&shared.judge, nullptr, judge_the_stop, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Caught before SDL starts: SDL then leaves them to the program.
    install_stop(SIGTERM);
    install_stop(SIGINT);
    // A stop signal held back by whoever started the program would never
    // arrive.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
}

bool stop_requested() noexcept { return shared.stop_signal != 0; }

void release_finished() {
    shared.released = true;
    sem_post(&shared.wake);
    if (shared.judging) pthread_join(shared.judge, nullptr);
    shared.judging = false;
}

}  // namespace parade
