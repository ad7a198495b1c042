// SPDX-License-Identifier: Zlib
#pragma once
// A lost X display (the server gone, the window's client killed) or a
// request it refuses would end the process inside the X library, with
// status 1 and the library's own text. The program reports it instead, in
// its usual diagnostic, and ends with the failure status at once: nothing
// can be released through a dead connection, so nothing tries.

namespace parade {

// Once the video subsystem is up. The X library is reached through the
// copy that SDL has loaded; when there is none (SDL chose Wayland), there
// is nothing to watch.
void report_display_loss();

// While it lives, a request the display refuses is left to SDL, which
// checks its own results: renderer creation tries what the GL driver
// offers, and a driver that cannot make a context then ends as a failed
// renderer, with SDL's text and the window given back.
class DisplayErrorsLeftToSdl {
public:
    DisplayErrorsLeftToSdl();
    DisplayErrorsLeftToSdl(const DisplayErrorsLeftToSdl&) = delete;
    DisplayErrorsLeftToSdl& operator=(const DisplayErrorsLeftToSdl&) = delete;
    DisplayErrorsLeftToSdl(DisplayErrorsLeftToSdl&&) = delete;
    DisplayErrorsLeftToSdl& operator=(DisplayErrorsLeftToSdl&&) = delete;
    ~DisplayErrorsLeftToSdl();
};

}  // namespace parade
