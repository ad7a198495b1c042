// SPDX-License-Identifier: Zlib
#pragma once
// A stand-in for the SDL2 and SDL2_image functions the program calls, for
// the few X and Wayland client functions of its display watch, and for
// nanosleep. Every call is recorded with its arguments and with how
// many bytes standard error held at that moment (so a test sees where the
// diagnostic fell among the calls); any call can be made to fail.

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sdl_double {

struct Call {
    std::string text;        // e.g. "SDL_InitSubSystem(0x20)"
    long long stderr_bytes;  // size of standard error when the call was made
    // SIGTERM and SIGINT both caught by a handler of the program's and not
    // blocked when the call was made: a stop signal would reach it.
    bool stop_signals_reach_the_program;
};

struct Failure {
    int nth = 1;             // which call of that function fails, from 1
    std::string error_text;  // what SDL_GetError gives afterwards
};

struct State {
    std::vector<Call> calls;
    std::map<std::string, Failure> failures;  // by function name
    std::string error;                        // SDL's current error text
    std::vector<std::uint32_t> pixel_formats{SDL_PIXELFORMAT_RGB888};  // per call, last repeats
    int img_init_result = IMG_INIT_JPG_PNG;
    int max_texture_width = 16384;  // what SDL_GetRendererInfo reports
    int max_texture_height = 16384;
    std::deque<SDL_Event> events;             // what SDL_PollEvent hands out
    std::vector<std::uint32_t> ticks{0};      // per call, last repeats
    int sleep_interruptions = 0;              // EINTRs before a pause completes
    int frame_limit = 50;                     // a quit is injected once after this many presents
    bool quit_injected = false;
    std::map<std::string, int> counts;        // calls so far, by function name
    // Run when a call whose text begins with the key is recorded (after
    // recording it), e.g. to raise a signal in the middle of start-up.
    std::map<std::string, std::function<void()>> hooks;

    // The quiet frame loop's (quiet_frames.cpp, the allocation test's): it
    // records nothing and allocates nothing; the loop runs `quiet_frames`
    // frames, and the allocation count is noted at the start of each.
    int quiet_frames = 0;
    int quiet_presents = 0;
    bool quiet_polled = false;  // a poll has been made in this frame
    long long (*allocation_count)() = nullptr;
    std::vector<long long> allocations_at_frame_start;  // reserved up front

    // The X library's handlers as the program installed them (the X calls
    // are not recorded), kept as untyped function pointers and called
    // through their own types only (`refuse_x_request`, `lose_x_display`),
    // and whether they were in place at the first recorded call.
    void (*x_error_handler)() = nullptr;
    void (*x_io_error_handler)() = nullptr;
    bool x_watched_at_first_call = false;
    int x_fd = -1;  // the X connection's descriptor, as the X library reports it
    // What SDL_GetWindowWMInfo reports, and the Wayland display's error.
    int wm_subsystem = 2;  // SDL_SYSWM_X11
    int wayland_error = 0;
    int wayland_fd = -1;  // the connection's descriptor
    // The compositor a connection of the program's own meets before SDL
    // starts: none to connect to, one that answers (with or without an
    // input seat), or one that hangs up or answers what is not the
    // protocol.
    enum class Compositor { none, answers, breaks } compositor = Compositor::none;
    bool compositor_has_seat = true;
    bool compositor_decorates = false;  // offers xdg-decoration
    std::vector<int> output_scales;     // its outputs, by their scales
    std::uint32_t output_version = 4;   // the version its outputs are offered at
    SDL_version sdl_version{2, 26, 5};  // what SDL_GetVersion reports

    static constexpr int IMG_INIT_JPG_PNG = 3;
};

State& state();
void reset();

// Convenience: the recorded texts only, optionally without SDL_GetError.
std::vector<std::string> call_texts(bool with_get_error = false);

// A connection to the compositor for the look: a socket pair whose one
// end becomes `wayland_fd`, the other the compositor's, returned, over
// which `first_bytes` have been sent (by default the header of a registry
// event, a message as the look expects).
std::string registry_event_header();
int connect_compositor(std::string_view first_bytes = registry_event_header());
// A message header: the object's id, then the size and the opcode.
std::string wayland_header(std::uint32_t object, std::uint32_t size, std::uint32_t opcode);

// The X library's callbacks as it makes them: a refused request (the
// error's code, the request's major and minor codes), the lost connection.
int refuse_x_request(int error_code, int request_code, int minor_code);
int lose_x_display();

// Events for the queue.
SDL_Event quit_event();
SDL_Event key_event(std::uint32_t type, SDL_Keycode sym, SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN,
                    std::uint16_t mod = KMOD_NONE, std::uint8_t repeat = 0);
// A drop of a file's name or a text, and an extended composition's text:
// the strings malloc'd, as SDL does. A drop's begin or end, whose field
// holds what is no string (as under SDL 2 over SDL 3).
SDL_Event drop_event(const char* name, std::uint32_t type = SDL_DROPFILE);
SDL_Event drop_edge_event(std::uint32_t type);
SDL_Event editing_ext_event(const char* text);
inline constexpr char not_a_drop_string[] = "not a string of the drop's";
SDL_Event plain_event(std::uint32_t type);

}  // namespace sdl_double
