// SPDX-License-Identifier: Zlib
#pragma once
// A lost X display (the X server gone, the window's client killed) or a
// request the X display refuses would end the process inside the X
// library (status 1 and the library's own text). The program reports it
// instead, in its usual diagnostic, and ends with the failure status at
// once: nothing can be released through a dead connection, so nothing
// tries.

namespace parade {

// Before SDL's first request to a display: the X library's handlers, which
// are the process's, whichever connection SDL later opens; and, for the
// crash handler, the X display's loss made ready: in start-up, a crash
// while the X server has hung up on the X library's connection (GL
// drivers fault on a connection lost under them) is the lost display.
void watch_x_display();

}  // namespace parade
