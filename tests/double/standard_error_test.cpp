// SPDX-License-Identifier: Zlib
// The one writer of standard error against a pipe whose reader has
// stopped: it gives up after the reader's wait, a signal meanwhile or a
// text longer than the room left notwithstanding, and never blocks.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <string>
#include <thread>

#include "diagnostic/standard_error.hpp"
#include "tunables.hpp"

namespace {

struct Case {
    const char* name;
    int pipe_pages;       // the pipe's size, in pages
    std::size_t filled;   // bytes already in it, which nobody reads
    std::size_t written;  // the text's size
    bool interrupted = false;  // a signal every 50 ms while it waits
};

extern "C" void on_alarm(int /*unused*/) {}

// In a death test's child: standard error is that pipe; exits 0 where the
// writer gave up in time, 1 where it took too long; killed (9) by a
// watchdog where it blocked.
[[noreturn]] void write_to_a_stopped_reader(const Case& c) {
    constexpr long page = 4096;
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0 || fcntl(ends[1], F_SETPIPE_SZ, c.pipe_pages * page) < 0) std::_Exit(3);
    const std::string filling(c.filled, 'x');
    if (write(ends[1], filling.data(), filling.size()) != static_cast<ssize_t>(filling.size())) std::_Exit(3);
    dup2(ends[1], STDERR_FILENO);
    if (c.interrupted) {
        struct sigaction action {};
        action.sa_handler = on_alarm;  // no SA_RESTART: calls fail with EINTR
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        const itimerval every{{0, 50'000}, {0, 50'000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    std::thread([] {
        // Not asleep by nanosleep, which the double answers at once.
        while (poll(nullptr, 0, 4000) != 0) {
        }
        std::_Exit(9);
    }).detach();
    const auto started = std::chrono::steady_clock::now();
    parade::write_to_standard_error(std::string(c.written, 'y'));
    std::_Exit(std::chrono::steady_clock::now() - started < 4 * parade::reader_wait ? 0 : 1);
}

TEST(StandardErrorDeathTest, AStoppedReaderHoldsTheWriterNoLongerThanItsWait) {
    const Case cases[] = {
        {"a full pipe", 1, 4096, 100},
        {"a full pipe, a signal every 50 ms", 1, 4096, 100, true},
        {"a text longer than the room left", 2, 4096, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(write_to_a_stopped_reader(c), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
