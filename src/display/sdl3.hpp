// SPDX-License-Identifier: Zlib
#pragma once
// Where SDL 2 is the compatibility layer over SDL 3 (Debian unstable), SDL
// 3's library, which the layer loads from the moment it is: asked of the
// dynamic linker, never loaded. The layer reports a 2.x version like SDL 2
// itself, so this is how the two are told apart.

namespace parade {

class LoadedSdl3 {
public:
    LoadedSdl3() noexcept;
    LoadedSdl3(const LoadedSdl3&) = delete;
    LoadedSdl3& operator=(const LoadedSdl3&) = delete;
    LoadedSdl3(LoadedSdl3&&) = delete;
    LoadedSdl3& operator=(LoadedSdl3&&) = delete;
    ~LoadedSdl3();

    // Whether SDL 3 is there: SDL 2 runs over it.
    explicit operator bool() const noexcept { return library_ != nullptr; }
    // SDL 3's function `name`, or null.
    [[nodiscard]] void* function(const char* name) const noexcept;

private:
    void* library_;
};

}  // namespace parade
