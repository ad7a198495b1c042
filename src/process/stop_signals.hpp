// SPDX-License-Identifier: Zlib
#pragma once
// SIGTERM and SIGINT ask the program to stop, at any moment. They are
// caught from before start-up to the end. A stop is taken by the next
// drain of the frame loop: the frame is finished, its pause kept, and the
// normal release follows. The first stop signal also sets a deadline:
// when the program cannot get there in time (a start-up stuck in a library
// call, a display that no longer answers while it plays or while it
// releases), the process ends by that signal's own default action once
// the deadline has passed. The deadline runs on a timer of the run's own,
// made at the start and given back at the end of the release.

namespace parade {

// Before start-up, at the start of each run of the program: the handlers
// in place, the stop signals let through whoever held them back.
void catch_stop_signals();

// From a signal handler: ends the process by `signal_number`'s default
// action, as if the program had never caught it.
[[noreturn]] void end_by_default_action(int signal_number);

// Whether a stop signal has come.
bool stop_requested();

// The release is over: what is left is the process's exit, which the
// deadline does not watch.
void release_finished();

}  // namespace parade
