// SPDX-License-Identifier: Zlib
#pragma once
// Where the X server of a display name listens, free of system calls: by
// it the crash report knows the X library's connection among the
// process's descriptors without asking the library.

#include <string_view>

namespace parade {

// The TCP port of display 0; display N listens on the port N above it.
inline constexpr int x_tcp_port_base = 6000;

struct XServerAddress {
    enum class Kind { none, local, tcp } kind = Kind::none;
    int number = 0;  // the display's number: socket X<number>, or a TCP port
    bool operator==(const XServerAddress&) const = default;
    // Its TCP port; 0 for a local socket.
    [[nodiscard]] int tcp_port() const { return kind == Kind::tcp ? x_tcp_port_base + number : 0; }
};

// `display` as DISPLAY holds it: "[host][:]:number[.screen]". No host, or
// "unix", is the local socket; any other host is TCP (DECnet's "::" is not
// served by Debian's X library). Anything else names no server the
// program can recognise.
XServerAddress x_server_address(std::string_view display);

}  // namespace parade
