// SPDX-License-Identifier: Zlib
#include "diagnostic/phase.hpp"

#include <array>
#include <charconv>
#include <csignal>
#include <system_error>
#include <string_view>

namespace parade {
namespace {

std::string_view phase_name(Phase phase) noexcept {
    // With no default case, a compiler's switch warning can point out a phase added without a
    // name; the return below serves values outside the enumeration.
    switch (phase) {
        case Phase::start_up:
            return "start-up";
        case Phase::frame_loop:
            return "the frame loop";
        case Phase::release:
            return "the release";
    }
    return "an unknown phase";
}

// The signals whose default action leaves a core: those a crash ends by.
std::string_view signal_name(int signal_number) noexcept {
    switch (signal_number) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGSYS:
            return "SIGSYS";
        // The number follows the name in crash_line, so a signal not listed here can still be told
        // apart.
        default:
            return "signal";
    }
}

// Appends to a fixed buffer, dropping what does not fit.
class Line {
public:
    explicit Line(std::span<char> buffer) noexcept : buffer_(buffer) {}
    Line& operator<<(std::string_view text) noexcept {
        for (const char c : text) {
            // Text past the end is dropped without notice: a buffer of 10 bytes ends up holding
            // "parade: th".
            if (length_ == buffer_.size()) break;
            buffer_[length_++] = c;
        }
        return *this;
    }
    Line& operator<<(int number) noexcept {
        // The longest 32-bit value, -2147483648, takes 11 characters. std::to_chars neither
        // allocates nor consults the locale, which suits a signal handler.
        std::array<char, 12> digits{};
        const auto [end, error] = std::to_chars(digits.begin(), digits.end(), number);
        if (error == std::errc{}) *this << std::string_view(digits.begin(), end);
        return *this;
    }
    [[nodiscard]] std::size_t length() const noexcept { return length_; }

private:
    // Borrowed from the caller, and not null-terminated: only the first `length_` bytes are
    // meaningful, and `length_` never exceeds the buffer's size.
    std::span<char> buffer_;
    std::size_t length_ = 0;
};

}  // namespace

std::size_t crash_line(int signal_number, Phase phase, std::span<char> buffer) noexcept {
    Line line(buffer);
    // Signal 11 on Linux, in the frame loop, gives "SIGSEGV (11) in the frame loop". A short
    // buffer loses the line feed first.
    line << "parade: thread 'main' ended by " << signal_name(signal_number) << " (" << signal_number << ") in "
         << phase_name(phase) << "\n";
    return line.length();
}

}  // namespace parade
