// SPDX-License-Identifier: Zlib
#include "display/sdl3.hpp"

#include <dlfcn.h>

namespace parade {

// Finds SDL 3's library only if the process has already loaded it; dlclose gives back the
// reference a successful dlopen takes.
LoadedSdl3::LoadedSdl3() noexcept : library_(dlopen("libSDL3.so.0", RTLD_LAZY | RTLD_NOLOAD)) {}

LoadedSdl3::~LoadedSdl3() {
    if (library_ != nullptr) dlclose(library_);
}

void* LoadedSdl3::function(const char* name) const noexcept {
    return library_ == nullptr ? nullptr : dlsym(library_, name);
}

}  // namespace parade
