// SPDX-License-Identifier: Zlib
#pragma once

namespace parade {

// While it lives, a request the X display refuses is left to SDL, which
// checks its own results: renderer creation tries what the GL driver
// offers, and a driver that cannot make a context then ends as a failed
// renderer, with SDL's text and the window given back. The X watch
// (display/x_watch.hpp) asks.
class XRefusalsLeftToSdl {
public:
    XRefusalsLeftToSdl() noexcept;
    XRefusalsLeftToSdl(const XRefusalsLeftToSdl&) = delete;
    XRefusalsLeftToSdl& operator=(const XRefusalsLeftToSdl&) = delete;
    XRefusalsLeftToSdl(XRefusalsLeftToSdl&&) = delete;
    XRefusalsLeftToSdl& operator=(XRefusalsLeftToSdl&&) = delete;
    ~XRefusalsLeftToSdl();
};

// Whether one lives now; read from the X library's error handler.
bool x_refusals_left_to_sdl() noexcept;

}  // namespace parade
