// SPDX-License-Identifier: Zlib
#pragma once
// A crash (a library's, mostly) leaves one line on standard error saying
// which signal ended the program and in which phase, then ends the process
// by that signal's default action, so that the exit status and any core
// dump stay what they would have been; in start-up, a crash on a display
// connection that has hung up is the display's loss instead.

namespace parade {

// The crash signals' handler, on a stack of its own, so that an
// overflowed stack can still say so.
void report_crashes();

// The program's own abort (memory ran out): the crash handler steps aside,
// so that the program's note stays the only line.
void step_aside_for_abort() noexcept;

}  // namespace parade
