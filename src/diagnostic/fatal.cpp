// SPDX-License-Identifier: Zlib
#include "diagnostic/fatal.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "diagnostic/backtrace.hpp"
#include "diagnostic/run_phase.hpp"
#include "diagnostic/standard_error.hpp"

namespace parade {
namespace {

// Every failure is found on the main thread: the program's own threads
// (the stop's judge, the Wayland wakes) check nothing that can fail.
constexpr std::string_view thread_name = "main";

// The first line, then the hint or the backtrace.
std::string diagnostic_text(const Message& message, std::source_location location, BacktraceMode mode) {
    return failure_line(thread_name, message, location) +
           (mode == BacktraceMode::off ? hint_line() : backtrace_text(mode));
}

void write_diagnostic(const Message& message, std::source_location location) {
    // The variable is read here only, when a diagnostic is written. One
    // that cannot be written (descriptor closed, reader gone or stopped) is
    // lost; nothing else changes.
    write_to_standard_error(diagnostic_text(message, location, backtrace_mode(std::getenv(backtrace_variable.data()))));
}

}  // namespace

void fatal_exit(const Message& message, std::source_location location) {
    write_diagnostic(message, location);
    enter_phase(Phase::release);
    throw FatalUnwind{};
}

std::string diagnostic_without_backtrace(const Message& message, std::source_location location) {
    return diagnostic_text(message, location, BacktraceMode::off);
}

void fail_on_error_value(const ErrorValue& value) {
    fatal_exit(ErrorValueMessage{value});
}

void fail_on_missing_value() {
    fatal_exit(MissingValueMessage{});
}

void fatal_exit_at_once(const Message& message, std::source_location location) noexcept {
    write_diagnostic(message, location);
    _exit(failure_status);
}

void exit_with_report(std::string_view report) noexcept {
    write_to_standard_error(report);
    _exit(failure_status);
}

}  // namespace parade
