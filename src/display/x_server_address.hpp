// SPDX-License-Identifier: Zlib
#pragma once
// Where the X server of a display name listens, free of system calls: by
// it the crash report knows the X library's connection among the
// process's descriptors without asking the library.

#include <string_view>

namespace parade {

struct XServerAddress {
    enum class Kind { none, local, tcp } kind = Kind::none;
    int number = 0;  // the display's number: socket X<number>, or port 6000 + number
    bool operator==(const XServerAddress&) const = default;
};

// `display` as DISPLAY holds it: "[host][:]:number[.screen]". No host, or
// "unix", is the local socket; any other host is TCP (DECnet's "::" is not
// served by Debian's X library). Anything else names no server the
// program can recognise.
XServerAddress x_server_address(std::string_view display);

}  // namespace parade
