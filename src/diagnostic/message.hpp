// SPDX-License-Identifier: Zlib
#pragma once
// The messages handed to fatal_exit and the text of the diagnostic. Pure.

#include <source_location>
#include <string>
#include <string_view>
#include <variant>

#include "diagnostic/text.hpp"

namespace parade {

// The exit status of every failure the program reports.
inline constexpr int failure_status = 101;

// An error value that a step yielded.
struct TextValue {  // a text, printed quoted
    std::string text;
};
struct SdlFailure {  // a failed window or renderer creation, with SDL's text
    std::string text;
};
using ErrorValue = std::variant<TextValue, SdlFailure, Utf8Fault>;

std::string printed_value(const ErrorValue& value);

struct PlainMessage {  // a ready text, written unchanged
    std::string text;
};
struct ErrorValueMessage {
    ErrorValue value;
};
struct MissingValueMessage {};
using Message = std::variant<PlainMessage, ErrorValueMessage, MissingValueMessage>;

std::string message_text(const Message& message);

// Where a failure was found, as "path:line:column".
std::string location_text(const std::source_location& location);

// The first line of the diagnostic, line feed included.
std::string failure_line(std::string_view thread_name, const Message& message,
                         const std::source_location& location);

}  // namespace parade
