// SPDX-License-Identifier: Zlib
#include "signals/proc_files.hpp"

#include <cstddef>

namespace parade {

std::string_view read_proc(const char* path, std::span<char> into, int folder) noexcept {
    const int fd = openat(folder, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::size_t got = 0;
    ssize_t n = 0;
    // One read may return less than asked, so it repeats until the buffer is full, the file ends
    // or a read fails; what came before a failure is still returned.
    while (got < into.size() && (n = read(fd, into.subspan(got).data(), into.size() - got)) > 0) {
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return {into.data(), got};
}

long long number_after(std::string_view text, std::string_view key) noexcept {
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return -1;
    text.remove_prefix(at + key.size());
    long long value = -1;
    // from_chars skips no blanks, so `key` must take in any separator before the digits; a number
    // too large for long long also gives -1.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc{}) return -1;
    return value;
}

std::string_view after_command_name(std::string_view stat) noexcept {
    // The last parenthesis, as the name may hold one: "7 (a) b) S 1" leaves " S 1".
    const std::size_t name_end = stat.rfind(')');
    if (name_end == std::string_view::npos) return {};
    return stat.substr(name_end + 1);
}

long long stat_field(std::string_view stat, int index) noexcept {
    std::string_view fields = after_command_name(stat);
    // Each field, the state included, follows a space.
    for (int field = 0; field <= index; ++field) {
        const std::size_t space = fields.find(' ');
        if (space == std::string_view::npos) return -1;
        fields.remove_prefix(space + 1);
    }
    // The empty key matches at once, so the number is read from the field's start: with " S 1 7"
    // and index 1, two cuts leave "1 7", giving 1.
    return number_after(fields, "");
}

}  // namespace parade
