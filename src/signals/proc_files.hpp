// SPDX-License-Identifier: Zlib
#pragma once
// Readers of the kernel's files in /proc, without allocating: safe in a
// signal handler (proc_files.cpp).

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <span>
#include <string_view>
#include <system_error>

namespace parade {

// What the file `path` (relative to the folder `folder`) holds, up to the
// buffer's size; empty where it cannot be read.
std::string_view read_proc(const char* path, std::span<char> into, int folder = AT_FDCWD) noexcept;

// The number that follows `key` in `text`, or -1.
long long number_after(std::string_view text, std::string_view key) noexcept;

// What a stat file holds after the command's name, which may itself hold
// spaces and parentheses; empty if it is not there.
std::string_view after_command_name(std::string_view stat) noexcept;

// The field `index` (0: the state) of what follows the command's name in a
// stat file, or -1.
long long stat_field(std::string_view stat, int index) noexcept;

// Calls `visit` with each entry of the open folder `folder` whose name is
// a number (a descriptor, a thread), and the name, until `visit` returns
// true; whether one did. Reads the folder itself, as a handler may.
template <typename Number, typename Visit>
bool find_numbered_entry(int folder, Visit visit) noexcept {
    alignas(dirent64) std::array<char, 4096> entries{};
    ssize_t got = 0;
    while ((got = getdents64(folder, entries.data(), entries.size())) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries.data() + at);
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            Number number{};
            if (std::from_chars(name.data(), name.data() + name.size(), number).ec == std::errc{} &&
                visit(number, name)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace parade
