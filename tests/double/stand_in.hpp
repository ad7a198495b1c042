// SPDX-License-Identifier: Zlib
#pragma once
// What every stand-in of the double shares: the opaque handles, the record
// of calls, the failures the tests ask for (sdl_double.cpp). For the
// stand-ins alone; the tests use sdl_double.hpp.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdl_double.hpp"

namespace sdl_double {

// Stand-ins for the opaque SDL handles: their address is their identity.
struct Handle {
    std::string label;
};
std::vector<std::unique_ptr<Handle>>& handles();

template <class T>
T* new_handle(std::string label) {
    handles().push_back(std::make_unique<Handle>(Handle{std::move(label)}));
    return reinterpret_cast<T*>(handles().back().get());
}

// A handle's label ("null", "unknown" for one not made here).
std::string label(const void* handle);

// The call recorded, then the hooks whose prefix it begins with run.
void record(std::string text);

// Counts the call and tells whether this one is to fail; a failing call
// sets SDL's error text.
bool fails(const std::string& name);

std::string hex(std::uint32_t v);
std::string rect(const SDL_Rect* r);

// The `call`-th of `values` (counted from 1), the last one after them.
template <class T>
T pick(const std::vector<T>& values, int call) {
    const auto index = static_cast<std::size_t>(call - 1);
    return index < values.size() ? values[index] : values.back();
}

}  // namespace sdl_double
