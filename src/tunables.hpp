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

// After a stop signal, the program is stuck, and ended by that signal,
// once quiet with no sign of getting on (signals/stop_judge.hpp): blocked
// for `stop_quiet_limit`, or running for `stop_spin_limit`, or a share of
// each adding up to a whole; in any case at `stop_bound` after the signal.
// The quiet limit outlasts a remote display's round trip with its jitter:
// at 300 ms each way with a hiccup of 0.2 s, 0.8 s pass between answers.
// The spin limit leaves a step busy on a starved processor (a GL driver
// compiling its shaders, a picture decoded) its seconds.
inline constexpr std::chrono::milliseconds stop_quiet_limit{1500};
inline constexpr std::chrono::milliseconds stop_spin_limit{3000};
inline constexpr std::chrono::milliseconds stop_look_interval{100};
inline constexpr std::chrono::seconds stop_bound{10};

// While the window is made over SDL 3 on Wayland, the compositor is asked
// for a round trip this often (display/wayland_wakes.hpp): a start whose
// title bar waits on work nobody runs goes on within this much.
inline constexpr std::chrono::milliseconds window_wake_interval{50};

// Where the session offers both X11 and Wayland, the program looks at the
// compositor's screens before SDL starts: a compositor answers within
// milliseconds, and one that has not answered while quiet this long (its
// main thread neither on a processor nor waiting for one, as the kernel
// counts them; looked at every `screen_look_interval`) is taken as none
// there, the session's X11 taken as ever. One that gets on, however
// slowly (a busy machine, its own start), is waited for up to
// `screen_look_bound`.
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
