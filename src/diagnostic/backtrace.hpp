// SPDX-License-Identifier: Zlib
#pragma once
// Backtraces for the diagnostic, and the variable that switches them on.

#include <string>
#include <string_view>

namespace parade {

// The name of the variable that switches backtraces on.
inline constexpr std::string_view backtrace_variable = "PARADE_BACKTRACE";

enum class BacktraceMode { off, short_form, full_form };

// From the variable's value; null when it is not set.
BacktraceMode backtrace_mode(const char* value);

// The line written in place of a backtrace, line feed included.
std::string hint_line();

// A backtrace of the calling thread, newest call first, line feeds
// included. The short form leaves out the failure machinery and the C
// runtime; the full form keeps every frame, with addresses.
std::string backtrace_text(BacktraceMode mode);

}  // namespace parade
