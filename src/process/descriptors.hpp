// SPDX-License-Identifier: Zlib
#pragma once
// The standard descriptors and the diagnostic's way out.

namespace parade {

// A standard descriptor that came closed is pointed at /dev/null, so that
// nothing opened later (the display connection, a picture) takes its
// number and receives the diagnostic instead.
void keep_standard_descriptors();

// A diagnostic written to a pipe whose reader has gone must fail, not end
// the process: SIGPIPE ignored.
void ignore_broken_pipes();

}  // namespace parade
