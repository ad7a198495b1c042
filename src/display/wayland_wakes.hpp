// SPDX-License-Identifier: Zlib
#pragma once
// Over SDL 3 on Wayland, SDL's connection to the compositor woken while the
// window is made. Libdecor's GTK plugin, framing the window, waits on that
// connection alone while GTK's own work for the title bar may be ready
// (its icons come from a loader process, through other threads): with
// nothing from the compositor to wake it, the start would hang for good.
// A round trip of the program's own, every `window_wake_interval`
// (tunables.hpp), brings the compositor's answer, on which the plugin wakes
// and runs that work. The requests go from a thread of its own, their
// answers to a queue of its own: SDL's events and their order are not
// touched. (Interrupting the wait with a signal would not do: SDL takes a
// wait that fails for a lost display.)

#include <condition_variable>
#include <mutex>
#include <thread>

struct wl_display;
struct wl_event_queue;

namespace parade {

class WaylandWakes {
public:
    // After SDL's video start; does nothing unless SDL 3 runs it on
    // Wayland.
    WaylandWakes();
    WaylandWakes(const WaylandWakes&) = delete;
    WaylandWakes& operator=(const WaylandWakes&) = delete;
    WaylandWakes(WaylandWakes&&) = delete;
    WaylandWakes& operator=(WaylandWakes&&) = delete;
    // The thread stopped, its requests and queue given back.
    ~WaylandWakes();

private:
    void wake_until_stopped();

    wl_display* display_ = nullptr;
    wl_event_queue* queue_ = nullptr;
    wl_display* on_queue_ = nullptr;  // the display's proxy, whose answers go to queue_
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace parade
