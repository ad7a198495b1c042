#include "media/text.hpp"

#include <unicode/uchar.h>

#include <array>
#include <cstdint>

namespace parade {
namespace {

struct Decoded {
    char32_t code_point = 0;
    std::size_t length = 0;  // bytes taken
    bool ok = false;         // false: `length` is the maximal subpart
    bool truncated = false;  // the text ended inside the sequence
};

// One code point at `at`. Ill-formed input yields the maximal subpart: the
// longest prefix of a well-formed sequence, or one byte when there is none.
Decoded decode_one(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1, true, false};
    }
    std::size_t need = 0;
    char32_t value = 0;
    // Allowed range of the second byte; later bytes are 0x80..0xBF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0, 1, false, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (at + k >= bytes.size()) {
            return {0, k, false, true};
        }
        const std::uint8_t next = byte(at + k);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (next < lo || next > hi) {
            return {0, k, false, false};
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    return {value, need + 1, true, false};
}

// Printable here: every code point that ICU's u_isprint accepts (all but
// the general categories C*: controls, format characters, surrogates,
// private use and unassigned), less the line and paragraph separators,
// which would break the diagnostic's line.
bool is_printable(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    if (u_isprint(cp) == 0) return false;
    const auto category = u_charType(cp);
    return category != U_LINE_SEPARATOR && category != U_PARAGRAPH_SEPARATOR;
}

void append_hex_escape(std::string& out, char32_t c) {
    static constexpr std::array<char, 16> digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::array<char, 8> buffer{};
    std::size_t n = 0;
    auto value = static_cast<std::uint32_t>(c);
    buffer.at(n++) = digits.at(value & 0xFU);
    for (value >>= 4; value != 0; value >>= 4) buffer.at(n++) = digits.at(value & 0xFU);
    out += "\\u{";
    while (n > 0) out += buffer.at(--n);
    out += '}';
}

}  // namespace

std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const Decoded d = decode_one(bytes, at);
        if (!d.ok) {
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
        if (!d.ok) {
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
        const auto cp = static_cast<UChar32>(d.code_point);
        if (u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND) != 0 || !is_printable(d.code_point)) {
            append_hex_escape(out, d.code_point);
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
