// SPDX-License-Identifier: Zlib
#pragma once
// SIGTERM and SIGINT ask the program to stop, at any moment. They are
// caught from before start-up to the end. A stop that comes while the
// frame loop runs (or before it, once start-up completes) is taken by the
// next drain: the frame is finished and the normal release follows. One
// that comes during start-up also sets a deadline: a start-up that is
// stuck in a library call (a picture that is a FIFO, an X server that
// never answers) cannot be waited for, so when the deadline passes the
// process ends by the signal's own default action.

namespace parade {

// Before start-up, once.
void catch_stop_signals();

// Start-up is complete: the deadline no longer applies.
void start_up_done();

// Whether a stop signal has come.
bool stop_requested();

}  // namespace parade
