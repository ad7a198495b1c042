// SPDX-License-Identifier: Zlib
#pragma once
// What the program does with signals beyond its handlers: the crash
// signals, the one way a handler or the stop's judge ends the process by a
// signal, and the mask its own threads run with.

#include <csignal>
#include <array>

namespace parade {

// The signals a fault raises, and abort's: the crash report's. A thread
// of the program's own leaves them through, so that a fault of its own is
// reported too.
inline constexpr std::array crash_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// SIGPIPE ignored: a write to a pipe nobody reads fails instead of ending
// the process.
void ignore_broken_pipes();

// Whether `signal_number` came ignored (a background job of a script).
bool came_ignored(int signal_number);

// Ends the process by `signal_number`'s default action, as if the program
// had never caught it; from any thread. Safe in a signal handler.
[[noreturn]] void end_by_default_action(int signal_number) noexcept;

// Every signal but the crash signals: the mask of the program's own
// threads, which leave the process's signals to the threads that always
// took them.
sigset_t all_but_crash_signals() noexcept;

}  // namespace parade
