// SPDX-License-Identifier: Zlib
// Fuzz target over the text printer and the UTF-8 description together.
// On every input: the fault found is the one that ICU's UTF-8 converter
// (code apart from the decoding the program uses) finds; the output is
// valid UTF-8 with no raw control character; a well-formed input reads
// back to itself through the small decoder below; an ill-formed one has a
// fault whose valid start is well-formed and whose description is
// printable.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <array>

#include "diagnostic/text.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Reads a printed text back; empty when it is not in the printed form.
std::optional<std::string> read_back(std::string_view p) {
    if (p.size() < 2 || p.front() != '"' || p.back() != '"') return std::nullopt;
    p = p.substr(1, p.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '"' || c == '\'') return std::nullopt;  // must have been escaped
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == p.size()) return std::nullopt;
        switch (p[i]) {
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'n': out += '\n'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case '\'': out += '\''; break;
            case 'u': {
                if (++i == p.size() || p[i] != '{') return std::nullopt;
                const std::size_t close = p.find('}', i);
                if (close == std::string_view::npos || close == i + 1 || close - i > 7) return std::nullopt;
                std::uint32_t value = 0;
                for (std::size_t k = i + 1; k < close; ++k) {
                    const char h = p[k];
                    if (k == i + 1 && h == '0' && close - i > 2) return std::nullopt;  // no leading zeros
                    const bool digit = h >= '0' && h <= '9';
                    const bool lower = h >= 'a' && h <= 'f';
                    if (!digit && !lower) return std::nullopt;
                    value = value * 16 + static_cast<std::uint32_t>(digit ? h - '0' : h - 'a' + 10);
                }
                append_utf8(out, value);
                i = close;
                break;
            }
            default: return std::nullopt;
        }
    }
    return out;
}

// The fault as ICU's converter sees it: it stops at the first ill-formed
// sequence, tells how many bytes it took, and which of them were bad.
std::optional<parade::Utf8Fault> converter_fault(std::string_view input) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open("UTF-8", &status);
    check(U_SUCCESS(status));
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    check(U_SUCCESS(status));
    std::array<UChar, 512> buffer{};
    const char* source = input.data();
    const char* const end = input.data() + input.size();
    std::optional<parade::Utf8Fault> fault;
    while (true) {
        UChar* target = buffer.data();
        status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, buffer.data() + buffer.size(), &source, end, nullptr, true, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_SUCCESS(status)) break;
        std::array<char, 32> bad{};
        std::int8_t bad_length = bad.size();
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidChars(converter, bad.data(), &bad_length, &ignored);
        const auto taken = static_cast<std::size_t>(source - input.data());
        const auto length = static_cast<std::size_t>(bad_length);
        if (status == U_TRUNCATED_CHAR_FOUND) {
            fault = parade::Utf8Fault{taken - length, std::nullopt};
        } else {
            fault = parade::Utf8Fault{taken - length, length};
        }
        break;
    }
    ucnv_close(converter);
    return fault;
}

bool has_raw_control(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x20 || b == 0x7F) return true;
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F.
        if (b == 0xC2 && i + 1 < s.size()) {
            const auto n = static_cast<unsigned char>(s[i + 1]);
            if (n >= 0x80 && n <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::optional<parade::Utf8Fault> fault = parade::find_utf8_fault(input);
    check(fault == converter_fault(input));
    if (fault) {
        check(fault->valid_bytes < size);
        check(!parade::find_utf8_fault(input.substr(0, fault->valid_bytes)));
        if (fault->invalid_length) {
            check(*fault->invalid_length >= 1 && *fault->invalid_length <= 3);
            check(fault->valid_bytes + *fault->invalid_length <= size);
        } else {
            check(size - fault->valid_bytes <= 3);  // ends inside one sequence
        }
        const std::string description = parade::describe_utf8_fault(*fault);
        check(!parade::find_utf8_fault(description) && !has_raw_control(description));
        // The valid start prints and reads back like any text.
        const std::string printed = parade::printed_text(input.substr(0, fault->valid_bytes));
        check(!parade::find_utf8_fault(printed) && !has_raw_control(printed));
        check(read_back(printed) == std::string(input.substr(0, fault->valid_bytes)));
        return 0;
    }
    const std::string printed = parade::printed_text(input);
    check(!parade::find_utf8_fault(printed));
    check(!has_raw_control(printed));
    check(read_back(printed) == std::string(input));
    return 0;
}
