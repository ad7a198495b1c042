#pragma once
// The messages handed to fatal_exit and the text of the diagnostic. Pure.

#include <source_location>
#include <string>
#include <string_view>
#include <variant>

#include "media/text.hpp"

namespace parade {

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

// The name of the variable that switches backtraces on.
inline constexpr std::string_view backtrace_variable = "PARADE_BACKTRACE";

// The line written in place of a backtrace, line feed included.
std::string hint_line();

enum class BacktraceMode { off, short_form, full_form };

// From the variable's value; null when it is not set.
BacktraceMode backtrace_mode(const char* value);

// The bits IMG_Init set, named: "Could not init: " and the names of the
// bits of `kept_bits ^ 3`, each followed by one space.
std::string image_init_message(unsigned kept_bits);

}  // namespace parade
