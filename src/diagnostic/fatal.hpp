// SPDX-License-Identifier: Zlib
#pragma once
// The one way a failure ends the program: fatal_exit writes the diagnostic,
// then unwinds to run_program, so that the owners release on the way.

#include <expected>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "diagnostic/message.hpp"

namespace parade {

// Thrown by fatal_exit once the diagnostic is written; only run_program
// catches it. Deliberately not a std::exception.
struct FatalUnwind {};

[[noreturn]] void fatal_exit(const Message& message,
                             std::source_location location = std::source_location::current());

// For a failure after which nothing can be released (the display is
// gone): the same diagnostic, then the process ends with the failure
// status at once, unwinding nothing.
[[noreturn]] void fatal_exit_at_once(const Message& message,
                                     std::source_location location = std::source_location::current()) noexcept;

// The diagnostic fatal_exit writes, with the hint line in place of a
// backtrace: for a report made ready before the failure, to be written
// from a signal handler by exit_with_report.
std::string diagnostic_without_backtrace(const Message& message, std::source_location location);

// From a signal handler: a diagnostic made ready beforehand written, then
// the process ended with the failure status at once. Safe there.
[[noreturn]] void exit_with_report(std::string_view report) noexcept;

// The shared routines for error values and missing values: their messages
// carry these routines' own location, whoever calls them.
[[noreturn]] void fail_on_error_value(const ErrorValue& value);
[[noreturn]] void fail_on_missing_value();

template <class T>
T value_or_exit(std::expected<T, ErrorValue> result) {
    if (!result) fail_on_error_value(result.error());
    return std::move(*result);
}

}  // namespace parade
