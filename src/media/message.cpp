/*
 * Builds the text of a failure diagnostic and picks the backtrace form. The text grows from the
 * inside out: failure_line wraps message_text, which for an error value wraps printed_value.
 * Nothing here keeps state or reads the environment; callers pass in the variable's value and the
 * kept bits.
 */
#include "media/message.hpp"

#include <array>
#include <utility>

namespace parade {

std::string printed_value(const ErrorValue& value) {
    struct Printer {
        std::string operator()(const TextValue& v) const { return printed_text(v.text); }
        std::string operator()(const SdlFailure& v) const {
            return "SdlFailure(" + printed_text(v.text) + ")";
        }
        std::string operator()(const Utf8Fault& v) const { return describe_utf8_fault(v); }
    };
    // The visitor needs an overload for each alternative, so one added to ErrorValue without its
    // own stops the build here.
    return std::visit(Printer{}, value);
}

std::string message_text(const Message& message) {
    struct Text {
        // Passed on unescaped, so whoever makes a PlainMessage must already have quoted any
        // outside text in it.
        std::string operator()(const PlainMessage& m) const { return m.text; }
        std::string operator()(const ErrorValueMessage& m) const {
            return "a step gave an error value: " + printed_value(m.value);
        }
        std::string operator()(const MissingValueMessage& /*unused*/) const {
            return "a required value was missing";
        }
    };
    return std::visit(Text{}, message);
}

std::string location_text(const std::source_location& location) {
    return std::string(location.file_name()) + ':' + std::to_string(location.line()) + ':' +
           std::to_string(location.column());
}

std::string failure_line(std::string_view thread_name, const Message& message,
                         const std::source_location& location) {
    std::string line = "parade: thread '";
    line += thread_name;
    line += "' stopped on a failure: '";
    line += message_text(message);
    line += "', ";
    line += location_text(location);
    line += '\n';
    return line;
}

std::string hint_line() {
    std::string line = "parade: set ";
    // The same constant names the variable fatal.cpp looks up, which keeps the hint true if it is
    // renamed.
    line += backtrace_variable;
    line += "=1 to see where the failure came from (";
    line += backtrace_variable;
    line += "=full for every frame)\n";
    return line;
}

BacktraceMode backtrace_mode(const char* value) {
    // Must come first: a string_view cannot be built from null.
    if (value == nullptr) return BacktraceMode::off;
    const std::string_view v(value);
    if (v == "0") return BacktraceMode::off;
    if (v == "full") return BacktraceMode::full_form;
    // Matching is exact, so "1" and "FULL" both end here.
    return BacktraceMode::short_form;
}

std::string image_init_message(unsigned kept_bits) {
    static constexpr std::array<std::pair<unsigned, std::string_view>, 4> names{{
        {1U, "INIT_JPG "},
        {2U, "INIT_PNG "},
        {4U, "INIT_TIF "},
        {8U, "INIT_WEBP "},
    }};
    // With nothing kept, 0 ^ 3 is 3 and the text is "Could not init: INIT_JPG INIT_PNG ", trailing
    // space included.
    const unsigned missing = (kept_bits & 0xFU) ^ 3U;
    std::string text = "Could not init: ";
    for (const auto& [bit, name] : names) {
        if ((missing & bit) != 0) text += name;
    }
    return text;
}

}  // namespace parade
