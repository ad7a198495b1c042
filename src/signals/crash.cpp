// SPDX-License-Identifier: Zlib
#include "signals/crash.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "diagnostic/run_phase.hpp"
#include "diagnostic/standard_error.hpp"
#include "signals/display_losses.hpp"
#include "signals/dispositions.hpp"

namespace parade {
namespace {

extern "C" void on_crash(int signal_number) {
    // SDL's start-up crashing on a display that has gone is the loss.
    report_display_loss_in_start_up();
    // A library's thread (a GL driver's) says its own name.
    std::array<char, 16> thread{};
    std::string_view thread_name = "main";
    if (gettid() != getpid() && prctl(PR_GET_NAME, thread.data()) == 0) thread_name = thread.data();
    std::array<char, 128> line{};
    const std::size_t length = crash_line(signal_number, current_phase(), thread_name, line);
    write_to_standard_error({line.data(), length});
    // The handler was reset as it was called (SA_RESETHAND), and the signal
    // is held back until it returns: a fault then strikes again, a signal
    // that was sent arrives again, and either takes the default action.
    raise(signal_number);
}

}  // namespace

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

}  // namespace parade
