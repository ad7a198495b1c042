// SPDX-License-Identifier: Zlib
#include "diagnostic/run_phase.hpp"

#include <csignal>

namespace parade {
namespace {

// Written by the program, read by the crash handler.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t phase = static_cast<int>(Phase::start_up);

}  // namespace

void begin_run() noexcept { enter_phase(Phase::start_up); }

void enter_phase(Phase now) noexcept { phase = static_cast<int>(now); }

Phase current_phase() noexcept { return static_cast<Phase>(static_cast<int>(phase)); }

}  // namespace parade
