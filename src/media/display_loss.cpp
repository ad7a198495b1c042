// SPDX-License-Identifier: Zlib
#include "media/display_loss.hpp"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <array>
#include <string>

#include "diagnostic/text.hpp"
#include "media/fatal.hpp"

namespace parade {
namespace {

using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using GetErrorText = int (*)(Display*, int, char*, int);
using DisplayName = char* (*)(Display*);

// Reached from the X library's handlers, which take no context.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
bool left_to_sdl = false;
GetErrorText get_error_text = nullptr;
DisplayName display_name = nullptr;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// A text of the X library's, quoted and escaped; left out when it is not
// UTF-8.
std::string quoted(const char* text) {
    if (text == nullptr || find_utf8_fault(text)) return {};
    return " " + printed_text(text);
}

int on_lost_connection(Display* display) {
    fatal_exit_at_once(PlainMessage{"Lost the connection to the X display" +
                                    quoted(display_name == nullptr ? nullptr : display_name(display))});
}

int on_refused_request(Display* display, XErrorEvent* event) {
    if (left_to_sdl) return 0;
    std::array<char, 256> text{};
    if (get_error_text != nullptr) {
        get_error_text(display, event->error_code, text.data(), static_cast<int>(text.size()));
    }
    fatal_exit_at_once(PlainMessage{"The X display refused request " + std::to_string(event->request_code) +
                                    "." + std::to_string(event->minor_code) + ":" + quoted(text.data())});
}

}  // namespace

void report_display_loss() {
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    get_error_text = reinterpret_cast<GetErrorText>(dlsym(x11, "XGetErrorText"));
    display_name = reinterpret_cast<DisplayName>(dlsym(x11, "XDisplayString"));
    auto* set_error_handler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
    auto* set_io_error_handler = reinterpret_cast<SetIOErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    if (set_error_handler != nullptr) set_error_handler(on_refused_request);
    if (set_io_error_handler != nullptr) set_io_error_handler(on_lost_connection);
    // SDL holds the library for as long as the display is open; when SDL
    // lets it go, the handlers go with it.
    dlclose(x11);
}

DisplayErrorsLeftToSdl::DisplayErrorsLeftToSdl() { left_to_sdl = true; }

DisplayErrorsLeftToSdl::~DisplayErrorsLeftToSdl() { left_to_sdl = false; }

}  // namespace parade
