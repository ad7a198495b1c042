// SPDX-License-Identifier: Zlib
// The Wayland client library's stand-ins: the connections of the
// program's own and the wakes' round trips.

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "stand_in.hpp"

using sdl_double::fails;
using sdl_double::hex;
using sdl_double::label;
using sdl_double::record;
using sdl_double::state;

extern "C" {

// The connections of the program's own: the registry hands out the
// globals at the first roundtrip after its listener is added, the outputs
// bound then their scales at the next.
const wl_interface wl_registry_interface{};
const wl_interface wl_output_interface{};
const wl_interface wl_callback_interface{};
namespace {
// Keeps what wl_proxy_add_listener was given, with the function table's type erased; the caller
// that fires it casts it back to the registry, output or callback listener type. A null table
// marks a slot with nobody listening.
struct Listener {
    const void* functions = nullptr;
    void* data = nullptr;
};
Listener registry_listener;
// Chooses which half of the exchange wl_display_roundtrip plays: false announces the globals, true
// sends the scales of the bound outputs. Adding a registry listener sets it back to false.
bool globals_given = false;
// Only the address matters: it is cast to a proxy and compared, and the int is never read. The
// same holds for the output and callback arrays, where the element's position also finds its
// listener.
int registry_stand_in = 0;
constexpr std::size_t most_outputs = 8;
std::array<int, most_outputs> output_stand_ins{};
std::array<Listener, most_outputs> output_listeners{};
std::size_t outputs_bound = 0;

// A round trip's callbacks, by the display's sync, each answered at the
// next dispatch of the queue after its listener is added.
constexpr std::size_t most_callbacks = 256;
std::array<int, most_callbacks> callback_stand_ins{};
std::array<Listener, most_callbacks> callback_listeners{};
std::size_t callbacks_made = 0;

// Finds the slot by comparing addresses. The array's size means the proxy is no callback, so a
// caller must test the result before using it as an index.
std::size_t callback_index(wl_proxy* proxy) {
    for (std::size_t i = 0; i < most_callbacks; ++i) {
        if (reinterpret_cast<wl_proxy*>(&callback_stand_ins[i]) == proxy) return i;
    }
    return most_callbacks;
}

std::size_t output_index(wl_proxy* proxy) {
    for (std::size_t i = 0; i < most_outputs; ++i) {
        if (reinterpret_cast<wl_proxy*>(&output_stand_ins[i]) == proxy) return i;
    }
    return most_outputs;
}
}  // namespace

// The attempt is recorded before the outcome is chosen, so a refused connection still shows in the
// calls. With no compositor the result is null, as the real library answers a failed connect.
wl_display* wl_display_connect(const char* name) {
    record(std::string("wl_display_connect(") + (name == nullptr ? "null" : name) + ")");
    static int display_stand_in = 0;
    if (state().compositor == sdl_double::State::Compositor::none) return nullptr;
    return reinterpret_cast<wl_display*>(&display_stand_in);
}

void wl_display_disconnect(wl_display* /*display*/) { record("wl_display_disconnect()"); }

void wl_log_set_handler_client(wl_log_func_t /*handler*/) {}

std::uint32_t wl_proxy_get_version(wl_proxy* /*proxy*/) { return 1; }

// The interface pointer tells what is being created, since the variadic arguments are not read. A
// slot is handed out in order and its address becomes the new proxy.
wl_proxy* wl_proxy_marshal_flags(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* interface,
                                 std::uint32_t /*version*/, std::uint32_t /*flags*/, ...) {
    record("wl_proxy_marshal_flags(" + std::to_string(opcode) + ")");
    if (interface == &wl_callback_interface) {
        // A full array ends the process here, before an index past the end could be used.
        if (callbacks_made == most_callbacks) std::abort();
        return reinterpret_cast<wl_proxy*>(&callback_stand_ins[callbacks_made++]);
    }
    // The registry's bind of an output.
    if (interface == &wl_output_interface && proxy == reinterpret_cast<wl_proxy*>(&registry_stand_in)) {
        if (outputs_bound == most_outputs) std::abort();
        return reinterpret_cast<wl_proxy*>(&output_stand_ins[outputs_bound++]);
    }
    // Everything else gets the registry's address, whatever the request, so a listener added to
    // such a proxy is taken as the registry's.
    return reinterpret_cast<wl_proxy*>(&registry_stand_in);
}

int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(void), void* data) {
    const Listener listener{reinterpret_cast<const void*>(implementation), data};
    if (const std::size_t i = callback_index(proxy); i < most_callbacks) {
        callback_listeners[i] = listener;
        return 0;
    }
    if (const std::size_t i = output_index(proxy); i < most_outputs) {
        output_listeners[i] = listener;
        return 0;
    }
    // A proxy that is neither callback nor output counts as the registry. Its new listener starts
    // the exchange over: outputs bound earlier are forgotten and their slots are handed out again
    // from the first.
    registry_listener = listener;
    globals_given = false;
    outputs_bound = 0;
    output_listeners = {};
    return 0;
}

void wl_proxy_destroy(wl_proxy* /*proxy*/) { record("wl_proxy_destroy()"); }

int wl_display_roundtrip(wl_display* /*display*/) {
    record("wl_display_roundtrip()");
    if (state().compositor == sdl_double::State::Compositor::breaks) return -1;
    if (globals_given) {
        for (std::size_t i = 0; i < outputs_bound; ++i) {
            const auto* listener = static_cast<const wl_output_listener*>(output_listeners[i].functions);
            // An output may be bound without a listener yet; it is passed over and gets its scale
            // at a later roundtrip.
            if (listener == nullptr) continue;
            auto* output = reinterpret_cast<wl_output*>(&output_stand_ins[i]);
            // Scales go by the order of binding, not by the global's name: the first output bound
            // gets output_scales[0]. The done event follows, closing the group of properties.
            listener->scale(output_listeners[i].data, output, state().output_scales[i]);
            listener->done(output_listeners[i].data, output);
        }
        return 0;
    }
    globals_given = true;
    const auto* listener = static_cast<const wl_registry_listener*>(registry_listener.functions);
    auto* registry = reinterpret_cast<wl_registry*>(&registry_stand_in);
    listener->global(registry_listener.data, registry, 1, "wl_compositor", 4);
    if (state().compositor_has_seat) listener->global(registry_listener.data, registry, 2, "wl_seat", 7);
    if (state().compositor_decorates) {
        listener->global(registry_listener.data, registry, 4, "zxdg_decoration_manager_v1", 1);
    }
    listener->global(registry_listener.data, registry, 3, "xdg_wm_base", 2);
    for (std::size_t i = 0; i < state().output_scales.size(); ++i) {
        // Names count up from 10, clear of the fixed names 1 to 4: with three scales the outputs
        // are 10, 11 and 12.
        listener->global(registry_listener.data, registry, static_cast<std::uint32_t>(10 + i), "wl_output",
                         state().output_version);
    }
    return 0;
}

int wl_display_get_fd(wl_display* /*display*/) { return state().wayland_fd; }

wl_event_queue* wl_display_create_queue(wl_display* /*display*/) {
    record("wl_display_create_queue()");
    static int queue_stand_in = 0;
    // Callback slots are not reused while a queue lives; a new queue starts again from the first,
    // so proxies from an earlier queue must no longer be in use.
    callbacks_made = 0;
    callback_listeners = {};
    return reinterpret_cast<wl_event_queue*>(&queue_stand_in);
}

void wl_event_queue_destroy(wl_event_queue* /*queue*/) { record("wl_event_queue_destroy()"); }

void* wl_proxy_create_wrapper(void* /*proxy*/) {
    record("wl_proxy_create_wrapper()");
    static int wrapper_stand_in = 0;
    return &wrapper_stand_in;
}

void wl_proxy_wrapper_destroy(void* /*wrapper*/) { record("wl_proxy_wrapper_destroy()"); }

void wl_proxy_set_queue(wl_proxy* /*proxy*/, wl_event_queue* /*queue*/) { record("wl_proxy_set_queue()"); }

int wl_display_dispatch_queue_pending(wl_display* /*display*/, wl_event_queue* /*queue*/) {
    record("wl_display_dispatch_queue_pending()");
    int answered = 0;
    for (std::size_t i = 0; i < callbacks_made; ++i) {
        const auto* listener = static_cast<const wl_callback_listener*>(callback_listeners[i].functions);
        if (listener == nullptr) continue;
        void* const data = callback_listeners[i].data;
        // Emptied before the handler runs, so each listener is answered once, and one that the
        // handler adds to this slot is not wiped afterwards.
        callback_listeners[i] = {};
        listener->done(data, reinterpret_cast<wl_callback*>(&callback_stand_ins[i]), 0);
        ++answered;
    }
    return answered;
}

int wl_display_flush(wl_display* /*display*/) {
    record("wl_display_flush()");
    return 0;
}

}  // extern "C"
