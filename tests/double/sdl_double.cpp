// SPDX-License-Identifier: Zlib
#include "sdl_double.hpp"

#include <SDL_image.h>
#include <SDL_syswm.h>
#include <wayland-client-core.h>
#include <wayland-client-protocol.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>

namespace sdl_double {
namespace {

// Stand-ins for the opaque SDL handles: their address is their identity.
struct Handle {
    std::string label;
};

std::vector<std::unique_ptr<Handle>>& handles() {
    static std::vector<std::unique_ptr<Handle>> all;
    return all;
}

template <class T>
T* new_handle(std::string label) {
    handles().push_back(std::make_unique<Handle>(Handle{std::move(label)}));
    return reinterpret_cast<T*>(handles().back().get());
}

std::string label(const void* handle) {
    if (handle == nullptr) return "null";
    for (const auto& h : handles()) {
        if (h.get() == handle) return h->label;
    }
    return "unknown";
}

long long stderr_size() {
    struct stat st {};
    if (fstat(STDERR_FILENO, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool stop_signals_reach_the_program() {
    sigset_t blocked;
    sigemptyset(&blocked);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    for (const int sig : {SIGTERM, SIGINT}) {
        struct sigaction action {};
        sigaction(sig, nullptr, &action);
        if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN || sigismember(&blocked, sig) == 1) {
            return false;
        }
    }
    return true;
}

// Calls may come from a thread of the program's beside the main one (its
// round trips while the window is made): recorded one at a time.
std::mutex& record_mutex() {
    static std::mutex mutex;
    return mutex;
}

void record(std::string text) {
    {
        const std::scoped_lock lock(record_mutex());
        if (state().calls.empty()) {
            state().x_watched_at_first_call =
                state().x_error_handler != nullptr && state().x_io_error_handler != nullptr;
        }
        state().calls.push_back({text, stderr_size(), stop_signals_reach_the_program()});
    }
    for (const auto& [prefix, hook] : state().hooks) {
        if (text.starts_with(prefix)) hook();
    }
}

// Counts the call and tells whether this one is to fail; a failing call
// sets SDL's error text.
bool fails(const std::string& name) {
    const int n = ++state().counts[name];
    const auto it = state().failures.find(name);
    if (it == state().failures.end() || it->second.nth != n) return false;
    state().error = it->second.error_text;
    return true;
}

std::string hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", v);
    return buffer;
}

std::string rect(const SDL_Rect* r) {
    if (r == nullptr) return "null";
    return "{" + std::to_string(r->x) + "," + std::to_string(r->y) + "," + std::to_string(r->w) + "," +
           std::to_string(r->h) + "}";
}

template <class T>
T pick(const std::vector<T>& values, int call) {
    const auto index = static_cast<std::size_t>(call - 1);
    return index < values.size() ? values[index] : values.back();
}

}  // namespace

State& state() {
    static State s;
    return s;
}

void reset() {
    for (auto& e : state().events) {
        if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) std::free(e.drop.file);
        if (e.type == SDL_TEXTEDITING_EXT) std::free(e.editExt.text);
    }
    state() = State{};
    // Each run starts with the stop signals as a new process has them.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}

std::vector<std::string> call_texts(bool with_get_error) {
    const std::scoped_lock lock(record_mutex());
    std::vector<std::string> out;
    for (const auto& c : state().calls) {
        if (!with_get_error && c.text == "SDL_GetError()") continue;
        out.push_back(c.text);
    }
    return out;
}

std::string wayland_header(std::uint32_t object, std::uint32_t size, std::uint32_t opcode) {
    const std::uint32_t words[2] = {object, (size << 16U) | opcode};
    return {reinterpret_cast<const char*>(words), sizeof words};
}

std::string registry_event_header() { return wayland_header(2, 32, 0); }

int connect_compositor(std::string_view first_bytes) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    if (write(ends[1], first_bytes.data(), first_bytes.size()) != static_cast<ssize_t>(first_bytes.size())) {
        std::abort();
    }
    state().wayland_fd = ends[0];
    return ends[1];
}

int refuse_x_request(int error_code, int request_code, int minor_code) {
    XErrorEvent event{};
    event.type = 0;
    event.error_code = static_cast<unsigned char>(error_code);
    event.request_code = static_cast<unsigned char>(request_code);
    event.minor_code = static_cast<unsigned char>(minor_code);
    return reinterpret_cast<int (*)(Display*, XErrorEvent*)>(state().x_error_handler)(nullptr, &event);
}

int lose_x_display() { return reinterpret_cast<int (*)(Display*)>(state().x_io_error_handler)(nullptr); }

SDL_Event quit_event() { return plain_event(SDL_QUIT); }

SDL_Event plain_event(std::uint32_t type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

SDL_Event key_event(std::uint32_t type, SDL_Keycode sym, SDL_Scancode scancode, std::uint16_t mod,
                    std::uint8_t repeat) {
    SDL_Event e{};
    e.type = type;
    e.key.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
}

SDL_Event drop_event(const char* name, std::uint32_t type) {
    SDL_Event e{};
    e.type = type;
    e.drop.file = name == nullptr ? nullptr : strdup(name);
    return e;
}

SDL_Event drop_edge_event(std::uint32_t type) {
    SDL_Event e{};
    e.type = type;
    // What SDL 2 over SDL 3 leaves in the field: not a string, not to be
    // freed (the double's SDL_free says so).
    e.drop.file = const_cast<char*>(not_a_drop_string);
    return e;
}

SDL_Event editing_ext_event(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING_EXT;
    e.editExt.text = strdup(text);
    return e;
}

}  // namespace sdl_double

using sdl_double::fails;
using sdl_double::hex;
using sdl_double::label;
using sdl_double::record;
using sdl_double::state;

extern "C" {

int SDL_Init(Uint32 flags) {
    record("SDL_Init(" + hex(flags) + ")");
    return fails("SDL_Init") ? -1 : 0;
}

void SDL_Quit(void) { record("SDL_Quit()"); }

int SDL_InitSubSystem(Uint32 flags) {
    record("SDL_InitSubSystem(" + hex(flags) + ")");
    return fails("SDL_InitSubSystem(" + hex(flags) + ")") ? -1 : 0;
}

void SDL_QuitSubSystem(Uint32 flags) { record("SDL_QuitSubSystem(" + hex(flags) + ")"); }

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    record("SDL_CreateWindow(\"" + std::string(title) + "\", " + hex(static_cast<Uint32>(x)) + ", " +
           hex(static_cast<Uint32>(y)) + ", " + std::to_string(w) + ", " + std::to_string(h) + ", " +
           hex(flags) + ")");
    if (fails("SDL_CreateWindow")) return nullptr;
    return sdl_double::new_handle<SDL_Window>("window");
}

Uint32 SDL_GetWindowPixelFormat(SDL_Window* window) {
    record("SDL_GetWindowPixelFormat(" + label(window) + ")");
    const int n = ++state().counts["SDL_GetWindowPixelFormat"];
    return sdl_double::pick(state().pixel_formats, n);
}

void SDL_DestroyWindow(SDL_Window* window) { record("SDL_DestroyWindow(" + label(window) + ")"); }

SDL_Renderer* SDL_CreateRenderer(SDL_Window* window, int index, Uint32 flags) {
    record("SDL_CreateRenderer(" + label(window) + ", " + std::to_string(index) + ", " + hex(flags) + ")");
    if (fails("SDL_CreateRenderer")) return nullptr;
    return sdl_double::new_handle<SDL_Renderer>("renderer");
}

int SDL_GetRendererInfo(SDL_Renderer* renderer, SDL_RendererInfo* info) {
    record("SDL_GetRendererInfo(" + label(renderer) + ")");
    if (fails("SDL_GetRendererInfo")) return -1;
    *info = SDL_RendererInfo{};
    info->max_texture_width = state().max_texture_width;
    info->max_texture_height = state().max_texture_height;
    return 0;
}

void SDL_DestroyRenderer(SDL_Renderer* renderer) { record("SDL_DestroyRenderer(" + label(renderer) + ")"); }

int SDL_SetRenderDrawColor(SDL_Renderer* renderer, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    record("SDL_SetRenderDrawColor(" + label(renderer) + ", " + std::to_string(r) + ", " + std::to_string(g) +
           ", " + std::to_string(b) + ", " + std::to_string(a) + ")");
    return fails("SDL_SetRenderDrawColor") ? -1 : 0;
}

int SDL_RenderClear(SDL_Renderer* renderer) {
    if (state().quiet) return 0;
    record("SDL_RenderClear(" + label(renderer) + ")");
    return fails("SDL_RenderClear") ? -1 : 0;
}

int SDL_RenderCopyEx(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_Rect* src, const SDL_Rect* dst,
                     const double angle, const SDL_Point* center, const SDL_RendererFlip flip) {
    if (state().quiet) return 0;
    char angle_text[32];
    std::snprintf(angle_text, sizeof angle_text, "%.1f", angle);
    record("SDL_RenderCopyEx(" + label(renderer) + ", " + label(texture) + ", " + sdl_double::rect(src) + ", " +
           sdl_double::rect(dst) + ", " + angle_text + ", " + (center == nullptr ? "null" : "point") + ", " +
           std::to_string(static_cast<int>(flip)) + ")");
    return fails("SDL_RenderCopyEx") ? -1 : 0;
}

void SDL_RenderPresent(SDL_Renderer* renderer) {
    if (state().quiet) {
        ++state().quiet_presents;
        state().quiet_polled = false;
        return;
    }
    record("SDL_RenderPresent(" + label(renderer) + ")");
    ++state().counts["SDL_RenderPresent"];
}

void SDL_DestroyTexture(SDL_Texture* texture) { record("SDL_DestroyTexture(" + label(texture) + ")"); }

int SDL_PollEvent(SDL_Event* event) {
    if (state().quiet) {
        auto& s = state();
        if (s.quiet_polled) return 0;  // the queue is empty for the rest of the frame
        s.quiet_polled = true;
        if (s.allocation_count != nullptr && s.allocations_at_frame_start.size() < s.allocations_at_frame_start.capacity()) {
            s.allocations_at_frame_start.push_back(s.allocation_count());
        }
        if (s.quiet_presents + 1 < s.quiet_frames) return 0;
        event->type = SDL_QUIT;  // the last frame
        return 1;
    }
    record("SDL_PollEvent()");
    auto& s = state();
    if (s.events.empty() && !s.quit_injected && s.counts["SDL_RenderPresent"] >= s.frame_limit) {
        s.quit_injected = true;  // a loop that would run on ends
        s.events.push_back(sdl_double::quit_event());
    }
    if (s.events.empty()) return 0;
    *event = s.events.front();
    s.events.pop_front();
    return 1;
}

Uint32 SDL_GetTicks(void) {
    if (state().quiet) return static_cast<Uint32>(state().quiet_presents) * 101U;
    record("SDL_GetTicks()");
    const int n = ++state().counts["SDL_GetTicks"];
    return sdl_double::pick(state().ticks, n);
}

const char* SDL_GetError(void) {
    record("SDL_GetError()");
    return state().error.c_str();
}

int SDL_SetError(SDL_PRINTF_FORMAT_STRING const char* fmt, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    state().error = buffer;
    record("SDL_SetError(\"" + state().error + "\")");
    return -1;
}

void SDL_free(void* mem) {
    if (mem == sdl_double::not_a_drop_string) {
        record("SDL_free(a drop's begin or end)");
        return;
    }
    record(mem == nullptr ? std::string("SDL_free(null)")
                          : "SDL_free(\"" + std::string(static_cast<const char*>(mem)) + "\")");
    std::free(mem);
}

int IMG_Init(int flags) {
    record("IMG_Init(" + std::to_string(flags) + ")");
    if (fails("IMG_Init")) return 0;
    return state().img_init_result;
}

void IMG_Quit(void) { record("IMG_Quit()"); }

SDL_Texture* IMG_LoadTexture(SDL_Renderer* renderer, const char* file) {
    record("IMG_LoadTexture(" + label(renderer) + ", \"" + std::string(file) + "\")");
    if (fails(std::string("IMG_LoadTexture(") + file + ")")) return nullptr;
    return sdl_double::new_handle<SDL_Texture>(std::string("texture:") + file);
}

SDL_bool SDL_GetWindowWMInfo(SDL_Window* window, SDL_SysWMinfo* info) {
    if (!state().quiet) record("SDL_GetWindowWMInfo(" + label(window) + ")");
    info->subsystem = static_cast<SDL_SYSWM_TYPE>(state().wm_subsystem);
    static int display_stand_in = 0;
    info->info.wl.display = reinterpret_cast<wl_display*>(&display_stand_in);
    return SDL_TRUE;
}

int wl_display_get_error(wl_display* /*display*/) { return state().wayland_error; }

void SDL_GetVersion(SDL_version* version) {
    record("SDL_GetVersion()");
    *version = state().sdl_version;
}

// The connections of the program's own: the registry hands out the
// globals at the first roundtrip after its listener is added, the outputs
// bound then their scales at the next.
const wl_interface wl_registry_interface{};
const wl_interface wl_output_interface{};
const wl_interface wl_callback_interface{};
namespace {
struct Listener {
    const void* functions = nullptr;
    void* data = nullptr;
};
Listener registry_listener;
bool globals_given = false;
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

wl_display* wl_display_connect(const char* name) {
    record(std::string("wl_display_connect(") + (name == nullptr ? "null" : name) + ")");
    static int display_stand_in = 0;
    if (state().compositor == sdl_double::State::Compositor::none) return nullptr;
    return reinterpret_cast<wl_display*>(&display_stand_in);
}

void wl_display_disconnect(wl_display* /*display*/) { record("wl_display_disconnect()"); }

void wl_log_set_handler_client(wl_log_func_t /*handler*/) {}

std::uint32_t wl_proxy_get_version(wl_proxy* /*proxy*/) { return 1; }

wl_proxy* wl_proxy_marshal_flags(wl_proxy* proxy, std::uint32_t opcode, const wl_interface* interface,
                                 std::uint32_t /*version*/, std::uint32_t /*flags*/, ...) {
    record("wl_proxy_marshal_flags(" + std::to_string(opcode) + ")");
    if (interface == &wl_callback_interface) {
        if (callbacks_made == most_callbacks) std::abort();
        return reinterpret_cast<wl_proxy*>(&callback_stand_ins[callbacks_made++]);
    }
    // The registry's bind of an output.
    if (interface == &wl_output_interface && proxy == reinterpret_cast<wl_proxy*>(&registry_stand_in)) {
        if (outputs_bound == most_outputs) std::abort();
        return reinterpret_cast<wl_proxy*>(&output_stand_ins[outputs_bound++]);
    }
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
            if (listener == nullptr) continue;
            auto* output = reinterpret_cast<wl_output*>(&output_stand_ins[i]);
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
        listener->global(registry_listener.data, registry, static_cast<std::uint32_t>(10 + i), "wl_output",
                         state().output_version);
    }
    return 0;
}

int wl_display_get_fd(wl_display* /*display*/) { return state().wayland_fd; }

wl_event_queue* wl_display_create_queue(wl_display* /*display*/) {
    record("wl_display_create_queue()");
    static int queue_stand_in = 0;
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

// The X library's: the handlers kept for the tests to call; the texts
// made up.
using XErrorHandlerType = int (*)(Display*, XErrorEvent*);
using XIOErrorHandlerType = int (*)(Display*);

XErrorHandlerType XSetErrorHandler(XErrorHandlerType handler) {
    auto previous = reinterpret_cast<XErrorHandlerType>(state().x_error_handler);
    state().x_error_handler = reinterpret_cast<void (*)()>(handler);
    return previous;
}

XIOErrorHandlerType XSetIOErrorHandler(XIOErrorHandlerType handler) {
    auto previous = reinterpret_cast<XIOErrorHandlerType>(state().x_io_error_handler);
    state().x_io_error_handler = reinterpret_cast<void (*)()>(handler);
    return previous;
}

char* XDisplayString(Display* /*display*/) {
    static char name[] = ":7";
    return name;
}

int XConnectionNumber(Display* /*display*/) { return state().x_fd; }

int XGetErrorText(Display* /*display*/, int code, char* buffer, int length) {
    std::snprintf(buffer, static_cast<std::size_t>(length), "error %d", code);
    return 0;
}

// The pause: recorded, never slept. An interruption reports 40 ms left.
int nanosleep(const struct timespec* request, struct timespec* remaining) {
    if (state().quiet) return 0;
    record("nanosleep(" + std::to_string(request->tv_sec) + ", " + std::to_string(request->tv_nsec) + ")");
    auto& s = state();
    if (s.sleep_interruptions > 0) {
        --s.sleep_interruptions;
        if (remaining != nullptr) *remaining = timespec{0, 40'000'000};
        errno = EINTR;
        return -1;
    }
    return 0;
}

}  // extern "C"
