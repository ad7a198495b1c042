// SPDX-License-Identifier: Zlib
// The X library's stand-ins: the handlers kept for the tests to call; the
// texts made up.

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdio>

#include "stand_in.hpp"

using sdl_double::state;

namespace sdl_double {

int refuse_x_request(int error_code, int request_code, int minor_code) {
    XErrorEvent event{};
    event.type = 0;
    // The event's three code fields are one byte wide, so arguments must lie in 0 to 255 to arrive
    // unchanged.
    event.error_code = static_cast<unsigned char>(error_code);
    event.request_code = static_cast<unsigned char>(request_code);
    event.minor_code = static_cast<unsigned char>(minor_code);
    return reinterpret_cast<int (*)(Display*, XErrorEvent*)>(state().x_error_handler)(nullptr, &event);
}

int lose_x_display() { return reinterpret_cast<int (*)(Display*)>(state().x_io_error_handler)(nullptr); }

}  // namespace sdl_double

extern "C" {

using XErrorHandlerType = int (*)(Display*, XErrorEvent*);
using XIOErrorHandlerType = int (*)(Display*);

XErrorHandlerType XSetErrorHandler(XErrorHandlerType handler) {
    // The state holds a generic function pointer; it must be cast back to the exact handler type
    // before it is called.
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
    // Static, because the caller keeps the pointer after the return.
    static char name[] = ":7";
    return name;
}

int XConnectionNumber(Display* /*display*/) { return state().x_fd; }

int XGetErrorText(Display* /*display*/, int code, char* buffer, int length) {
    // Cuts the text to `length`, ending zero included; code 2 gives "error 2".
    std::snprintf(buffer, static_cast<std::size_t>(length), "error %d", code);
    return 0;
}

}  // extern "C"
