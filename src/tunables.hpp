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

// A stopped program is stuck (signals/stop_judge.hpp) once blocked this
// long with no sign of getting on: more than a remote display's 0.8 s
// between answers (300 ms each way and a 0.2 s hiccup).
inline constexpr std::chrono::milliseconds stop_quiet_limit{1500};
// Or once running this long with no sign: a GL driver compiling its
// shaders, or a picture decoded, on a starved processor takes seconds.
inline constexpr std::chrono::milliseconds stop_spin_limit{3000};
// How often the judge looks: a tenth of a second is a frame's pause.
inline constexpr std::chrono::milliseconds stop_look_interval{100};
// Any stop ends by then, stuck or not.
inline constexpr std::chrono::seconds stop_bound{10};

// While the window is made over SDL 3 on Wayland, the compositor is asked
// for a round trip this often (display/wayland_wakes.hpp): a start whose
// title bar waits on work nobody runs goes on within this much.
inline constexpr std::chrono::milliseconds window_wake_interval{50};

// Where X11 stands in, a compositor's first answer is waited for while it
// gets on, up to the bound (a busy machine, its own start); one quiet
// this long (neither on a processor nor waiting for one) is taken as
// none, as one answers within milliseconds. Looked at every interval.
inline constexpr std::chrono::milliseconds screen_look_wait{1000};
inline constexpr std::chrono::milliseconds screen_look_interval{100};
inline constexpr std::chrono::seconds screen_look_bound{10};

// An X server on its way out (Xwayland whose compositor has gone) may
// refuse a request about a window it no longer has before it closes its
// connections. Long enough for that; a refusal that is one is reported
// this much later.
inline constexpr std::chrono::milliseconds refusal_or_loss_wait{250};

// How long a reader of standard error may take nothing before the rest of
// a text is given up: a slow reader still gets it, and a stopped one holds
// a failure's exit no longer than a stuck call would hold a stop.
inline constexpr std::chrono::milliseconds reader_wait{500};

// The fewest descriptors the program and its libraries are given room for:
// the display connection, the session bus, the GL driver's devices and the
// files the libraries read at start-up. Measured: with a software GL
// driver and a session bus it plays on X11 from a limit of 7; a hardware
// driver opens more.
inline constexpr unsigned long fewest_descriptors = 16;

}  // namespace parade
