// SPDX-License-Identifier: Zlib
#pragma once

namespace parade {

// The whole program: start-up, scene, frame loop, tear-down. Returns the
// exit status, 0 after a normal end and 101 after a failure.
int run_program();

}  // namespace parade
