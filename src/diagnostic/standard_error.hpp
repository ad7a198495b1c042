// SPDX-License-Identifier: Zlib
#pragma once
// Standard error, written unbuffered and never waited on for long: a
// reader that has stopped must not hold the program's exit.

#include <string_view>

namespace parade {

// Writes `text` to descriptor 2, as far as it goes: a write error ends it,
// and so does a reader that has made no room for `reader_wait` (tunables.hpp). The
// descriptor's flags are left as they are (the open file is shared with
// whoever started the program). Safe in a signal handler.
void write_to_standard_error(std::string_view text) noexcept;

}  // namespace parade
