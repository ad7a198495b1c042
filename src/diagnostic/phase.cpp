// SPDX-License-Identifier: Zlib
#include "diagnostic/phase.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>
#include <string_view>

namespace parade {
namespace {

// Builds the line a crash leaves, using only stack storage and the caller's buffer. crash_line
// wraps that buffer in a Line and streams the pieces into it, with phase_name supplying the words
// for the phase. No terminating null is added, so the returned length alone marks where the text
// ends.
std::string_view phase_name(Phase phase) noexcept {
    switch (phase) {
        case Phase::start_up:
            return "start-up";
        case Phase::frame_loop:
            return "the frame loop";
        case Phase::release:
            return "the release";
    }
    // Reached when the value matches no enumerator, which an enum cast from an int can hold.
    return "an unknown phase";
}


// Appends to a fixed buffer, dropping what does not fit.
class Line {
public:
    explicit Line(std::span<char> buffer) noexcept : buffer_(buffer) {}
    Line& operator<<(std::string_view text) noexcept {
        for (const char c : text) {
            if (length_ == buffer_.size()) break;
            buffer_[length_++] = c;
        }
        return *this;
    }
    Line& operator<<(int number) noexcept {
        // Twelve characters hold any 32-bit int: the longest, -2147483648, takes eleven.
        std::array<char, 12> digits{};
        const auto [end, error] = std::to_chars(digits.begin(), digits.end(), number);
        if (error == std::errc{}) *this << std::string_view(digits.begin(), end);
        return *this;
    }
    [[nodiscard]] std::size_t length() const noexcept { return length_; }

private:
    std::span<char> buffer_;
    std::size_t length_ = 0;
};

}  // namespace

std::size_t crash_line(int signal_number, Phase phase, std::string_view thread, std::span<char> buffer) noexcept {
    Line line(buffer);
    // The C library's own short name ("SEGV"); none for a real-time signal.
    const char* abbreviation = sigabbrev_np(signal_number);
    line << "parade: thread '" << thread << "' ended by ";
    // On Linux, signal 11 reads "SIGSEGV (11)", while real-time signal 40 reads "signal (40)".
    if (abbreviation != nullptr) {
        line << "SIG" << abbreviation;
    } else {
        line << "signal";
    }
    line << " (" << signal_number << ") in " << phase_name(phase) << "\n";
    return line.length();
}

}  // namespace parade
