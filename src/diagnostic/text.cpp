// SPDX-License-Identifier: Zlib
#include "diagnostic/text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cstdint>

namespace parade {
namespace {

struct Decoded {
    UChar32 code_point = 0;  // negative when ill-formed
    std::size_t length = 0;  // bytes taken; for an ill-formed one, the maximal subpart
    bool truncated = false;  // the text ended inside the sequence
};

// One code point at `at`. ICU's U8_NEXT takes the maximal subpart of an
// ill-formed sequence: the longest prefix of a well-formed one, or one
// byte when there is none. The text ends inside a sequence when that
// subpart starts with a lead byte and runs to the end.
Decoded decode_one(std::string_view bytes, std::size_t at) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t length = bytes.size();
    std::size_t i = at;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    const bool truncated = c < 0 && i == length && U8_IS_LEAD(static_cast<std::uint8_t>(bytes[at]));
    return {c, i - at, truncated};
}

// Printable here: every code point that ICU's u_isprint accepts (all but
// the general categories C*: controls, format characters, surrogates,
// private use and unassigned), less the line and paragraph separators,
// which would break the diagnostic's line.
bool is_printable(UChar32 cp) {
    if (u_isprint(cp) == 0) return false;
    const auto category = u_charType(cp);
    return category != U_LINE_SEPARATOR && category != U_PARAGRAPH_SEPARATOR;
}

void append_hex_escape(std::string& out, std::uint32_t value) {
    std::array<char, 8> digits{};
    // Eight digits hold any 32-bit value, so the conversion cannot fail.
    char* end = std::to_chars(digits.data(), digits.data() + digits.size(), value, 16).ptr;
    out += "\\u{";
    out.append(digits.data(), end);
    out += '}';
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Decoded d = decode_one(bytes, at);
        if (d.code_point < 0) {
            if (d.truncated) return Utf8Fault{at, std::nullopt};
            return Utf8Fault{at, d.length};
        }
        at += d.length;
    }
    return std::nullopt;
}

std::string printed_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const Decoded d = decode_one(text, at);
        const std::string_view raw = text.substr(at, d.length);
        at += d.length;
        if (d.code_point < 0) {
            // Callers check first; never let raw bad bytes through regardless.
            for (const char b : raw) append_hex_escape(out, static_cast<std::uint8_t>(b));
            continue;
        }
        switch (d.code_point) {
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\\': out += "\\\\"; continue;
            case U'"': out += "\\\""; continue;
            case U'\'': out += "\\'"; continue;
            default: break;
        }
        if (u_hasBinaryProperty(d.code_point, UCHAR_GRAPHEME_EXTEND) != 0 || !is_printable(d.code_point)) {
            append_hex_escape(out, static_cast<std::uint32_t>(d.code_point));
        } else {
            out += raw;
        }
    }
    out += '"';
    return out;
}

std::string describe_utf8_fault(const Utf8Fault& fault) {
    const auto plural = [](std::size_t n) { return n == 1 ? "" : "s"; };
    std::string out = "invalid UTF-8: " + std::to_string(fault.valid_bytes) + " valid byte" +
                      plural(fault.valid_bytes) + ", then ";
    if (fault.invalid_length) {
        out += "an invalid sequence of " + std::to_string(*fault.invalid_length) + " byte" +
               plural(*fault.invalid_length);
    } else {
        out += "the text ends inside a sequence";
    }
    return out;
}

}  // namespace parade
