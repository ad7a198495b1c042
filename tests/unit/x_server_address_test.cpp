// SPDX-License-Identifier: Zlib
#include <gtest/gtest.h>

#include "display/x_server_address.hpp"

namespace {

// Where a display name's X server listens, as the crash report looks for
// its connection.
TEST(XServerAddress, FromTheDisplayName) {
    using Kind = parade::XServerAddress::Kind;
    struct Case {
        const char* display;
        parade::XServerAddress address;
    };
    const Case cases[] = {
        {":0", {Kind::local, 0}},
        {":7.1", {Kind::local, 7}},
        {"unix:12", {Kind::local, 12}},
        {"localhost:10.0", {Kind::tcp, 10}},    // ssh -X
        {"[::1]:3", {Kind::tcp, 3}},
        {":59535", {Kind::local, 59535}},       // port 65535
        {":59536", {}},
        {"host::0", {}},                        // DECnet
        {":", {}},
        {"", {}},
        {"no such display", {}},
        {":x", {}},
        {":-1", {}},
        {":1x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        EXPECT_EQ(parade::x_server_address(c.display), c.address);
    }
}

}  // namespace
