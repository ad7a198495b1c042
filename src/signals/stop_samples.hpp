// SPDX-License-Identifier: Zlib
#pragma once
// A sample of the process for the stop's judge, read from /proc.

#include <sys/types.h>

#include "signals/stop_judge.hpp"

namespace parade {

// The process now, `steps` its count of steps; the thread `judge` (the
// one that samples) left out of the other threads.
StopSample sample_the_process(unsigned steps, pid_t judge) noexcept;

}  // namespace parade
