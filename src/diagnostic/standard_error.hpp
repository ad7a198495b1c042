// SPDX-License-Identifier: Zlib
#pragma once
// Standard error, written unbuffered and never waited on for long: a
// reader that has stopped must not hold the program's exit.

#include <string_view>

namespace parade {

// How long a reader may take nothing before the rest of a text is given
// up: about a stop signal's deadline, so that a slow reader still gets it
// and a stopped one holds the exit no longer than a stuck call would.
inline constexpr int reader_wait_ms = 500;

// Writes `text` to descriptor 2, as far as it goes: a write error ends it,
// and so does a reader that has made no room for `reader_wait_ms`. The
// descriptor's flags are left as they are (the open file is shared with
// whoever started the program). Safe in a signal handler.
void write_to_standard_error(std::string_view text) noexcept;

}  // namespace parade
