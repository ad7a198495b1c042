// SPDX-License-Identifier: Zlib
#include "diagnostic/message.hpp"

#include <string>

namespace parade {

std::string printed_value(const ErrorValue& value) {
    // One overload per alternative of ErrorValue: std::visit does not compile if an alternative is
    // added without one.
    struct Printer {
        std::string operator()(const TextValue& v) const { return printed_text(v.text); }
        std::string operator()(const SdlFailure& v) const {
            // The text is quoted and escaped inside the parentheses, so `no display` becomes
            // `SdlFailure("no display")`.
            return "SdlFailure(" + printed_text(v.text) + ")";
        }
        std::string operator()(const Utf8Fault& v) const { return describe_utf8_fault(v); }
    };
    return std::visit(Printer{}, value);
}

std::string message_text(const Message& message) {
    struct Text {
        // Passed on without escaping, so a line feed in the text would split the diagnostic's
        // first line.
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

// For thread main and a missing value found at a.cpp:12:5 the line is: parade: thread 'main'
// stopped on a failure: 'a required value was missing', a.cpp:12:5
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

}  // namespace parade
