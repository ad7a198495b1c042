// SPDX-License-Identifier: Zlib
#include "display/x_refusals.hpp"

namespace parade {
namespace {

// One flag, set for a guard's lifetime; it does not count, so guards must not overlap: the first
// to go clears it.
bool left_to_sdl = false;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

XRefusalsLeftToSdl::XRefusalsLeftToSdl() noexcept { left_to_sdl = true; }

XRefusalsLeftToSdl::~XRefusalsLeftToSdl() { left_to_sdl = false; }

bool x_refusals_left_to_sdl() noexcept { return left_to_sdl; }

}  // namespace parade
