// SPDX-License-Identifier: Zlib
#pragma once
// Every signal handler of the program, what installs and removes each, and
// the one state they read, with the rule for each part of it
// (signals.cpp). A handler runs on the one thread, between any two
// instructions of the code it interrupts, and makes only
// async-signal-safe calls.
//
// SIGTERM and SIGINT ask the program to stop, at any moment. They are
// caught from before start-up to the end. A stop is taken by the next
// drain of the frame loop: the frame is finished, its pause kept, and the
// normal release follows. The first stop signal also starts a deadline:
// when the program is stuck (a start-up stuck in a library call, a display
// that no longer answers while it plays or while it releases), the
// process ends by that signal's own default action. Stuck is slow with no
// sign of getting on (tunables.hpp): a stop that gets on, however slowly
// (over a slow display link, on a starved processor), ends normally,
// within a bound. The deadline runs on a timer of the run's own, made at
// the start and given back at the end of the release.
//
// A crash (a library's, mostly) leaves one line on standard error saying
// which signal ended the program and in which phase, then ends the process
// by that signal's default action, so that the exit status and any core
// dump stay what they would have been; in start-up, a crash on a display
// connection that has hung up is the display's loss instead.

#include <string_view>

#include "diagnostic/phase.hpp"

namespace parade {

// A run begins: the handlers' state as at the start of the process. (A
// process may run the program more than once: the tests' double does.)
void begin_run() noexcept;

void enter_phase(Phase phase) noexcept;
Phase current_phase() noexcept;  // safe in a signal handler

// SIGPIPE ignored: a write to a pipe nobody reads fails instead of ending
// the process.
void ignore_broken_pipes();

// The crash signals' handler, on a stack of its own, so that an
// overflowed stack can still say so.
void report_crashes();

// The program's own abort (memory ran out): the crash handler steps aside,
// so that the program's note stays the only line.
void step_aside_for_abort() noexcept;

// Before start-up: the stop handlers and this run's deadline in place, the
// stop signals let through whoever held them back.
void catch_stop_signals();

// Whether a stop signal has come.
bool stop_requested();

// A step of the run is done (an acquisition in start-up, a frame shown, a
// pause over, a release call): a sign that the program gets on, for the
// deadline.
void note_progress() noexcept;

// The release is over: what is left is the process's exit, which the
// deadline does not watch; the deadline is given back.
void release_finished();

// In start-up, the hang-up of connection `fd` (the Wayland probe's, kept as
// a sentinel) is the display's loss: told by the kernel's SIGIO, or found
// by the crash handler, it writes `report` (a whole diagnostic) and ends
// the process with the failure status. A SIGIO another process sends does
// what it would have done. Until stop_reporting_hang_up().
void report_hang_up_of(int fd, std::string_view report);
void stop_reporting_hang_up();

// In start-up, a crash while a connection to the peer at Unix socket
// `local_name` (abstract or in the file system) or at TCP port `tcp_port`
// (0: none) is open and has hung up is that display's loss: it writes
// `report` and ends the process with the failure status. For this run.
void report_crash_on_lost_peer(std::string_view report, std::string_view local_name, int tcp_port);

// Whether the peer of connection `fd` has hung up. Safe in a signal
// handler.
bool hung_up(int fd) noexcept;

}  // namespace parade
