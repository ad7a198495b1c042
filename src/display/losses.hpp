// SPDX-License-Identifier: Zlib
#pragma once
// The Wayland display's loss, reported from here wherever it is found, and
// the X display's message.

#include <string>

namespace parade {

// Before SDL starts: the failure, unwinding.
[[noreturn]] void fail_on_lost_wayland();
// Once SDL has the connection: the same diagnostic, the process ended at
// once.
[[noreturn]] void end_on_lost_wayland() noexcept;
// The same diagnostic, made ready for a signal handler to write.
std::string lost_wayland_report();

// The message of the X display `display_name`'s loss (as the X library
// has the name; may be null).
std::string x_lost(const char* display_name);

// A text of the X library's, quoted and escaped, after a space; left out
// when it is not UTF-8.
std::string quoted(const char* text);

}  // namespace parade
