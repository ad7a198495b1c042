// SPDX-License-Identifier: Zlib
#pragma once
// The standard descriptors and the diagnostic's way out.

namespace parade {

// A standard descriptor that came closed is pointed at /dev/null, so that
// nothing opened later (the display connection, a picture) takes its
// number and receives the diagnostic instead.
void keep_standard_descriptors();

// A diagnostic written to a pipe whose reader has gone must fail, not end
// the process: SIGPIPE ignored.
void ignore_broken_pipes();

// The fewest descriptors the program and its libraries are given room for:
// the display connection, the session bus, the GL driver's devices and the
// files the libraries read at start-up. Measured: with a software GL
// driver and a session bus it plays on X11 from a limit of 7; a hardware
// driver opens more.
inline constexpr unsigned long fewest_descriptors = 16;

// At start-up, inside the failure's reach: a limit on open files too low
// for the libraries is the program's failure, named as such (they would
// end with a misleading text, or abort).
void require_descriptor_room();

}  // namespace parade
