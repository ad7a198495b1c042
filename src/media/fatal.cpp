// SPDX-License-Identifier: Zlib
#include "media/fatal.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diagnostic/backtrace.hpp"
#include "diagnostic/phase.hpp"

namespace parade {
namespace {

// The program runs on one thread, the main one.
constexpr std::string_view thread_name = "main";

// Straight to file descriptor 2, unbuffered. A diagnostic that cannot be
// written (descriptor closed, reader gone) is lost; nothing else changes.
void write_to_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The first line, then the hint or the backtrace.
std::string diagnostic_text(const Message& message, std::source_location location, BacktraceMode mode) {
    return failure_line(thread_name, message, location) +
           (mode == BacktraceMode::off ? hint_line() : backtrace_text(mode));
}

void write_diagnostic(const Message& message, std::source_location location) {
    // The variable is read here only, when a diagnostic is written.
    write_to_stderr(diagnostic_text(message, location, backtrace_mode(std::getenv(backtrace_variable.data()))));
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

}  // namespace parade
