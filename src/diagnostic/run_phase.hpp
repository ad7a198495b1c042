// SPDX-License-Identifier: Zlib
#pragma once
// The phase of the run, which the crash report names; kept where a signal
// handler can read it.

#include "diagnostic/phase.hpp"

namespace parade {

// A run begins in start-up. (A process may run the program more than
// once: the tests' double does.)
void begin_run() noexcept;

void enter_phase(Phase phase) noexcept;
Phase current_phase() noexcept;  // safe in a signal handler

}  // namespace parade
