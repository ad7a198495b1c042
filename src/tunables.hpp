// SPDX-License-Identifier: Zlib
#pragma once
// The program's fixed quantities that are a choice, not a rule of the
// scene: each with why it is what it is.

#include <chrono>

namespace parade {

// The window, in the display's units (logical pixels where it scales).
inline constexpr int window_width = 640;
inline constexpr int window_height = 480;

// The pause after each frame.
inline constexpr std::chrono::milliseconds frame_pause{100};

// From the first stop signal to the end of the release. A normal stop
// takes what is left of a frame, its pause, one more frame at most, its
// pause, and the release: 0.22 s measured here, 0.23 s at most on two busy
// cores, 0.27 s in the sanitizer build. The deadline leaves about twice
// that, and room for a stuck process to end within a second of the signal
// even where its exit takes long: giving back the 3 GB of a 16384 by 16384
// picture being decoded takes 0.15 to 0.35 s, the sanitizer build's
// shadow memory 0.3 s.
inline constexpr std::chrono::nanoseconds stop_deadline{std::chrono::milliseconds{500}};

// An X server on its way out (Xwayland whose compositor has gone) may
// refuse a request about a window it no longer has before it closes its
// connections. Long enough for that; a refusal that is one is reported
// this much later.
inline constexpr std::chrono::milliseconds refusal_or_loss_wait{250};

// The fewest descriptors the program and its libraries are given room for:
// the display connection, the session bus, the GL driver's devices and the
// files the libraries read at start-up. Measured: with a software GL
// driver and a session bus it plays on X11 from a limit of 7; a hardware
// driver opens more.
inline constexpr unsigned long fewest_descriptors = 16;

}  // namespace parade
