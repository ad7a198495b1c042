// SPDX-License-Identifier: Zlib
#include "display/losses.hpp"

#include <source_location>

#include "diagnostic/fatal.hpp"
#include "diagnostic/text.hpp"

namespace parade {
namespace {

// Holds the one text for a lost Wayland connection, which is reported by unwinding, by ending at
// once or as a prepared string, and builds the X display's message for its caller to report.
constexpr const char* wayland_lost = "Lost the connection to the Wayland display";

}  // namespace

void fail_on_lost_wayland() { fatal_exit(PlainMessage{wayland_lost}); }

void end_on_lost_wayland() noexcept { fatal_exit_at_once(PlainMessage{wayland_lost}); }

std::string lost_wayland_report() {
    return diagnostic_without_backtrace(PlainMessage{wayland_lost}, std::source_location::current());
}

std::string quoted(const char* text) {
    // Null is tested first because no string_view can be made from it.
    if (text == nullptr || find_utf8_fault(text)) return {};
    return " " + printed_text(text);
}

std::string x_lost(const char* display_name) { return "Lost the connection to the X display" + quoted(display_name); }

}  // namespace parade
