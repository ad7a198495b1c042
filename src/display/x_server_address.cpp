// SPDX-License-Identifier: Zlib
#include "display/x_server_address.hpp"

#include <charconv>
#include <system_error>

namespace parade {

// Splits the name at its last colon and drops the screen: "host:10.0" gives tcp and 10, so port
// 6010.
XServerAddress x_server_address(std::string_view display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string_view::npos || (colon > 0 && display[colon - 1] == ':')) return {};
    const std::string_view host = display.substr(0, colon);
    std::string_view rest = display.substr(colon + 1);
    if (const std::size_t dot = rest.find('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
    int number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The last display whose port fits 16 bits: 65535 - 6000 = 59535.
    constexpr int highest_number = 65535 - x_tcp_port_base;
    // from_chars stops at the first non-digit, so "1x" is caught by `end`; it accepts a minus
    // sign, hence the check below zero.
    if (error != std::errc{} || end != rest.data() + rest.size() || rest.empty() || number < 0 ||
        number > highest_number) {
        return {};
    }
    const bool local = host.empty() || host == "unix";
    return {local ? XServerAddress::Kind::local : XServerAddress::Kind::tcp, number};
}

}  // namespace parade
