// SPDX-License-Identifier: Zlib
#include "diagnostic/backtrace.hpp"

#include <boost/stacktrace.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

namespace parade {
namespace {

// Frames of the failure machinery: everything down to the last of these is
// left out of the short form. Functions by their whole name, the
// arguments left off.
bool is_failure_machinery(std::string_view name) {
    static constexpr std::array<std::string_view, 7> functions{
        "parade::backtrace_text",
        "parade::(anonymous namespace)::diagnostic_text",
        "parade::(anonymous namespace)::write_diagnostic",
        "parade::fatal_exit",
        "parade::fatal_exit_at_once",
        "parade::fail_on_error_value",
        "parade::fail_on_missing_value",
    };
    const std::string_view function = name.substr(0, name.find('('));
    if (std::find(functions.begin(), functions.end(), function) != functions.end()) return true;
    return name.starts_with("boost::stacktrace::") || function.starts_with("parade::value_or_exit<");
}

bool is_c_runtime(std::string_view name) {
    return name.starts_with("__libc_start") || name == "_start";
}

// Every frame's address is where a call returns to, which may be the next
// line's code (or the next function's, after a call that does not
// return): its name and line are those of the byte before, in the call.
boost::stacktrace::frame the_call(const boost::stacktrace::frame& frame) {
    const auto* address = static_cast<const unsigned char*>(frame.address());
    if (address == nullptr) return frame;
    return boost::stacktrace::frame(address - 1);  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic): a code address
}

void append_frame(std::string& out, std::size_t index, const boost::stacktrace::frame& returned_to,
                  bool with_address) {
    const boost::stacktrace::frame frame = the_call(returned_to);
    std::array<char, 32> number{};
    std::snprintf(number.data(), number.size(), "%4zu: ", index);
    out += number.data();
    if (with_address) {
        std::snprintf(number.data(), number.size(), "%p ", returned_to.address());
        out += number.data();
    }
    const std::string name = frame.name();
    out += name.empty() ? std::string("<unknown>") : name;
    out += '\n';
    const std::string file = frame.source_file();
    if (!file.empty()) {
        out += "             at ";
        out += file;
        out += ':';
        out += std::to_string(frame.source_line());
        out += '\n';
    }
}

}  // namespace

BacktraceMode backtrace_mode(const char* value) {
    if (value == nullptr) return BacktraceMode::off;
    const std::string_view v(value);
    if (v == "0") return BacktraceMode::off;
    if (v == "full") return BacktraceMode::full_form;
    return BacktraceMode::short_form;
}

std::string hint_line() {
    std::string line = "parade: set ";
    line += backtrace_variable;
    line += "=1 to see where the failure came from (";
    line += backtrace_variable;
    line += "=full for every frame)\n";
    return line;
}

std::string backtrace_text(BacktraceMode mode) {
    const boost::stacktrace::stacktrace trace;
    const auto& frames = trace.as_vector();
    std::string out;
    if (mode == BacktraceMode::full_form) {
        out = "backtrace, every frame, newest call first:\n";
        for (std::size_t i = 0; i < frames.size(); ++i) append_frame(out, i, frames[i], true);
        return out;
    }
    out = "backtrace, newest call first:\n";
    std::size_t first = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (is_failure_machinery(the_call(frames[i]).name())) first = i + 1;
    }
    std::size_t shown = 0;
    for (std::size_t i = first; i < frames.size(); ++i) {
        const std::string name = the_call(frames[i]).name();
        // What lies below main is the C runtime (main itself may have
        // handed over with a tail call and left no frame).
        if (is_c_runtime(name)) break;
        append_frame(out, shown++, frames[i], false);
        if (name == "main") break;
    }
    return out;
}

}  // namespace parade
