// SPDX-License-Identifier: Zlib
#pragma once
// The display losses a signal handler reports, in start-up: there SDL
// reads nothing from a display that has gone, and may crash on it.

#include <chrono>
#include <string_view>

namespace parade {

// The hang-up of connection `fd` (the look's, kept as a sentinel)
// is the display's loss: told by the kernel's SIGIO, or found by the crash
// handler, it writes `report` (a whole diagnostic) and ends the process
// with the failure status. A SIGIO another process sends does what it
// would have done. Until stop_reporting_hang_up().
void report_hang_up_of(int fd, std::string_view report);
void stop_reporting_hang_up();

// A crash while a connection to the peer at Unix socket `local_name`
// (abstract or in the file system) or at TCP port `tcp_port` (0: none) is
// open and has hung up is that display's loss: it writes `report` and
// ends the process with the failure status. For this run.
void report_crash_on_lost_peer(std::string_view report, std::string_view local_name, int tcp_port);

// In start-up, a display lost as above: its report written and the
// process ended. For the crash handler; safe there.
void report_display_loss_in_start_up() noexcept;

// Whether the peer of connection `fd` has hung up, or does within `wait`
// (data waiting to be read does not end the wait, nor does a signal).
// Safe in a signal handler.
bool hung_up(int fd, std::chrono::milliseconds wait = {}) noexcept;

}  // namespace parade
