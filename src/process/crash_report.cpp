// SPDX-License-Identifier: Zlib
#include "process/crash_report.hpp"

#include <array>
#include <csignal>

#include "diagnostic/phase.hpp"
#include "diagnostic/standard_error.hpp"
#include "process/display_watch.hpp"

namespace parade {
namespace {

constexpr std::array crash_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Only async-signal-safe calls here.
extern "C" void on_crash(int signal_number) {
    // SDL's start-up crashing on a display that has gone is the loss.
    report_wayland_lost_in_start_up();
    report_x_lost_in_start_up();
    std::array<char, 128> line{};
    const std::size_t length = crash_line(signal_number, current_phase(), line);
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

}  // namespace parade
