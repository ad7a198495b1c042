// SPDX-License-Identifier: Zlib
#pragma once
// SIGTERM and SIGINT ask the program to stop, at any moment from before
// start-up to the end. A stop is taken by the next drain of the frame
// loop: the frame is finished, its pause kept, and the normal release
// follows. A second stop signal ends the program at once, by its own
// default action.
//
// The handler only records the first signal and wakes the stop's judge, a
// thread of the program's own that then samples the process every
// `stop_look_interval`: a program that is stuck (stop_judge.hpp) ends by
// the signal's default action; one that gets on, however slowly, ends
// normally. Where no thread can be had, nothing judges: a stuck program
// then ends only by a second stop signal.

namespace parade {

// Before start-up: the judge started, the stop handlers in place (unless
// the signal came ignored), the stop signals let through whoever held
// them back.
void catch_stop_signals();

// Whether a stop signal has come.
bool stop_requested() noexcept;

// The release is over: what is left is the process's exit, which the
// judge does not watch; its thread ends.
void release_finished();

}  // namespace parade
