// SPDX-License-Identifier: Zlib
#pragma once

namespace parade {

// Before SDL starts: a crash (a library's, mostly) leaves one line on
// standard error saying which signal ended the program and in which phase,
// then ends the process by that signal's default action, so that the exit
// status and any core dump stay what they would have been. On a stack of
// its own, so that an overflowed stack can still say so.
void report_crashes();

}  // namespace parade
