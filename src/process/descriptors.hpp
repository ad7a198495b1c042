// SPDX-License-Identifier: Zlib
#pragma once
// The standard descriptors and the diagnostic's way out.

namespace parade {

// A standard descriptor that came closed is pointed at /dev/null, so that
// nothing opened later (the display connection, a picture) takes its
// number and receives the diagnostic instead.
void keep_standard_descriptors();

// At start-up, inside the failure's reach: a limit on open files too low
// for the libraries is the program's failure, named as such (they would
// end with a misleading text, or abort).
void require_descriptor_room();

}  // namespace parade
