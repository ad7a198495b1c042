// SPDX-License-Identifier: Zlib
#include "display/wayland_wakes.hpp"

#include <pthread.h>
#include <wayland-client.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "display/sdl3.hpp"
#include "signals/dispositions.hpp"
#include "tunables.hpp"

namespace parade {
namespace {

using Properties = std::uint32_t;  // SDL 3's SDL_PropertiesID

// SDL 3's connection to the compositor, when it runs its video on Wayland;
// asked of SDL 3 itself, which the compatibility layer has loaded.
wl_display* sdl3_wayland_display() {
    const LoadedSdl3 sdl3;
    auto* driver = reinterpret_cast<const char* (*)()>(sdl3.function("SDL_GetCurrentVideoDriver"));
    auto* globals = reinterpret_cast<Properties (*)()>(sdl3.function("SDL_GetGlobalProperties"));
    auto* pointer =
        reinterpret_cast<void* (*)(Properties, const char*, void*)>(sdl3.function("SDL_GetPointerProperty"));
    if (driver == nullptr || globals == nullptr || pointer == nullptr) return nullptr;
    const char* name = driver();
    if (name == nullptr || std::strcmp(name, "wayland") != 0) return nullptr;
    return static_cast<wl_display*>(pointer(globals(), "SDL.video.wayland.wl_display", nullptr));
}

// A round trip's answer: its callback goes.
void answered(void* pending, wl_callback* callback, std::uint32_t /*unused*/) {
    auto& waiting = *static_cast<std::vector<wl_callback*>*>(pending);
    std::erase(waiting, callback);
    wl_callback_destroy(callback);
}
const wl_callback_listener answer_listener{answered};

}  // namespace

WaylandWakes::WaylandWakes() : display_(sdl3_wayland_display()) {
    if (display_ == nullptr) return;
    queue_ = wl_display_create_queue(display_);
    if (queue_ == nullptr) return;
    on_queue_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    if (on_queue_ == nullptr) return;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(on_queue_), queue_);
    // The thread takes none of the signals sent to the process: their
    // handlers run where they always have. A fault of its own still
    // reaches the crash report.
    const sigset_t all_but_faults = all_but_crash_signals();
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &all_but_faults, &before);
    try {
        thread_ = std::thread(&WaylandWakes::wake_until_stopped, this);
    } catch (const std::system_error&) {
        // No thread to be had: the window is made without the wakes.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

WaylandWakes::~WaylandWakes() {
    if (thread_.joinable()) {
        {
            const std::scoped_lock lock(mutex_);
            stopping_ = true;
        }
        stop_.notify_one();
        thread_.join();
    }
    if (on_queue_ != nullptr) wl_proxy_wrapper_destroy(on_queue_);
    if (queue_ != nullptr) wl_event_queue_destroy(queue_);
}

void WaylandWakes::wake_until_stopped() {
    // Only this thread adds to it, and only this thread dispatches the
    // queue whose answers take from it.
    std::vector<wl_callback*> waiting;
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, window_wake_interval, [this] { return stopping_; })) {
        // Answers already read in (by SDL's reads on the main thread).
        wl_display_dispatch_queue_pending(display_, queue_);
        wl_callback* callback = wl_display_sync(on_queue_);
        if (callback == nullptr) continue;
        waiting.push_back(callback);
        wl_callback_add_listener(callback, &answer_listener, &waiting);
        wl_display_flush(display_);
    }
    // Unanswered: an answer that still comes is dropped.
    for (wl_callback* callback : waiting) wl_callback_destroy(callback);
}

}  // namespace parade
