// SPDX-License-Identifier: Zlib
#include "sdl_double.hpp"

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

#include "stand_in.hpp"

namespace sdl_double {
namespace {

long long stderr_size() {
    // Descriptor 2 normally leads to a fresh capture file, so the file's size is the number of
    // bytes the program has written so far. A closed descriptor gives -1.
    struct stat st {};
    if (fstat(STDERR_FILENO, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool stop_signals_reach_the_program() {
    sigset_t blocked;
    sigemptyset(&blocked);
    // With a null set the mask is only read, not changed; it is the calling thread's own mask.
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    for (const int sig : {SIGTERM, SIGINT}) {
        struct sigaction action {};
        // A null new action only queries the handler in place. Both signals must pass, so one left
        // at its default, ignored or blocked makes the answer false.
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

}  // namespace

// Owns the handles given out as windows, renderers and textures. reset() leaves this list alone,
// so a pointer from an earlier run keeps its label.
std::vector<std::unique_ptr<Handle>>& handles() {
    static std::vector<std::unique_ptr<Handle>> all;
    return all;
}

// Compares addresses only and does not look behind the pointer, so any value can be passed, even
// one the double did not make.
std::string label(const void* handle) {
    if (handle == nullptr) return "null";
    for (const auto& h : handles()) {
        if (h.get() == handle) return h->label;
    }
    return "unknown";
}

void record(std::string text) {
    {
        // The lock ends with this block, before the hooks run: a hook that led to another recorded
        // call would otherwise wait on a mutex its own thread holds.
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

// Counts each call under its name, failing or not, and fails the nth alone. With nth at 4, calls 1
// to 3 return false, the fourth sets the error text and returns true, and the fifth succeeds
// again.
bool fails(const std::string& name) {
    const int n = ++state().counts[name];
    const auto it = state().failures.find(name);
    if (it == state().failures.end() || it->second.nth != n) return false;
    state().error = it->second.error_text;
    return true;
}

// Lower case without leading zeros: 32 becomes 0x20. The longest result is ten characters, which
// fits the buffer.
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

State& state() {
    static State s;
    return s;
}

void reset() {
    // Strings of events still queued are freed here, since the assignment below would lose them. A
    // drop's begin and end are skipped because their field points at a constant.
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

// The second word packs the size above the opcode: size 32 and opcode 0 give 0x200000. The length
// is passed explicitly because the eight bytes contain zeros.
std::string wayland_header(std::uint32_t object, std::uint32_t size, std::uint32_t opcode) {
    const std::uint32_t words[2] = {object, (size << 16U) | opcode};
    return {reinterpret_cast<const char*>(words), sizeof words};
}

std::string registry_event_header() { return wayland_header(2, 32, 0); }

// The bytes are already waiting on the program's end when this returns. The caller holds the
// compositor's end; a failed or short write aborts, as the test could not mean anything after it.
int connect_compositor(std::string_view first_bytes) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
    if (write(ends[1], first_bytes.data(), first_bytes.size()) != static_cast<ssize_t>(first_bytes.size())) {
        std::abort();
    }
    state().wayland_fd = ends[0];
    return ends[1];
}

SDL_Event quit_event() { return plain_event(SDL_QUIT); }

SDL_Event plain_event(std::uint32_t type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// Any type other than SDL_KEYDOWN yields a released key.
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
    // Allocated with malloc's family because both SDL_free and reset() hand it to std::free. A
    // null name stays null.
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

// Unlike a drop's name, the text must not be null, since strdup would read it.
SDL_Event editing_ext_event(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING_EXT;
    e.editExt.text = strdup(text);
    return e;
}

}  // namespace sdl_double
