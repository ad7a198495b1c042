// SPDX-License-Identifier: Zlib
#pragma once
// Pure text handling for diagnostics: the UTF-8 check and the printed
// (quoted, escaped) form of a text. No SDL here.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parade {

// Where a byte string stops being well-formed UTF-8.
struct Utf8Fault {
    // Bytes of well-formed UTF-8 at the start of the text.
    std::size_t valid_bytes = 0;
    // Length of the ill-formed sequence that follows (the maximal subpart,
    // at least 1), or empty when the text ends inside a sequence.
    std::optional<std::size_t> invalid_length;

    bool operator==(const Utf8Fault&) const = default;
};

// Empty when `bytes` is well-formed UTF-8.
std::optional<Utf8Fault> find_utf8_fault(std::string_view bytes);

// The text between double quotes with escapes, one code point at a time:
// \t \r \n; backslash, double and single quote preceded by a backslash;
// combining (Grapheme_Extend) and non-printable code points as \u{hex}.
// `text` must be well-formed UTF-8.
std::string printed_text(std::string_view text);

// Words for a UTF-8 fault, e.g. "invalid UTF-8: 3 valid bytes, then an
// invalid sequence of 1 byte".
std::string describe_utf8_fault(const Utf8Fault& fault);

}  // namespace parade
