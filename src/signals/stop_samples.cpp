// SPDX-License-Identifier: Zlib
#include "signals/stop_samples.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

#include "monotonic_clock.hpp"
#include "signals/proc_files.hpp"

namespace parade {
namespace {

// The field of a stat file that counts the page faults that read a file
// (majflt), counted from the state.
constexpr int page_reads_field = 9;

// The threads but the main one and the judge: their time on a processor
// and waiting for one, summed (each thread's schedstat), and whether one
// is runnable.
void add_other_threads(StopSample& now, pid_t judge) noexcept {
    const int folder = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;
    long long running = 0;
    long long waited = 0;
    bool any_runnable = false;
    const pid_t main_thread = getpid();
    std::array<char, 64> path{};
    std::array<char, 1024> text{};
    find_numbered_entry<pid_t>(folder, [&](pid_t thread, std::string_view name) noexcept {
        constexpr std::string_view schedstat_file = "/schedstat";
        constexpr std::string_view stat_file = "/stat";
        if (thread == main_thread || thread == judge || name.size() + schedstat_file.size() >= path.size()) {
            return false;
        }
        char* const after_name = std::copy(name.begin(), name.end(), path.begin());
        *std::copy(stat_file.begin(), stat_file.end(), after_name) = '\0';
        any_runnable = any_runnable || after_command_name(read_proc(path.data(), text, folder)).starts_with(" R");
        *std::copy(schedstat_file.begin(), schedstat_file.end(), after_name) = '\0';
        const std::string_view schedstat = read_proc(path.data(), text, folder);
        const long long thread_running = number_after(schedstat, "");
        const long long thread_waited = number_after(schedstat, " ");
        // A thread gone meanwhile has no file: it counts no more.
        if (thread_running >= 0 && thread_waited >= 0) {
            running += thread_running;
            waited += thread_waited;
        }
        return false;
    });
    close(folder);
    now.others_running_ns = running;
    now.others_processor_wait_ns = waited;
    now.others_runnable = any_runnable;
}

}  // namespace

StopSample sample_the_process(unsigned steps, pid_t judge) noexcept {
    // /proc/self is the main thread's, whichever thread reads it.
    StopSample now;
    now.at = monotonic_now();
    now.steps = steps;
    std::array<char, 2048> text{};
    now.wakes = number_after(read_proc("/proc/self/status", text), "voluntary_ctxt_switches:\t");
    now.page_reads = stat_field(read_proc("/proc/self/stat", text), page_reads_field);
    // The main thread's state from its own task's file: an emulator
    // (qemu-user) makes up /proc/self/stat, its state among it.
    std::array<char, 64> path{};
    constexpr std::string_view task = "/proc/self/task/";
    constexpr std::string_view stat_file = "/stat";
    char* at = std::copy(task.begin(), task.end(), path.begin());
    at = std::to_chars(at, path.end() - stat_file.size() - 1, getpid()).ptr;
    *std::copy(stat_file.begin(), stat_file.end(), at) = '\0';
    now.runnable = after_command_name(read_proc(path.data(), text)).starts_with(" R");
    const std::string_view schedstat = read_proc("/proc/self/schedstat", text);
    now.running_ns = number_after(schedstat, "");
    now.processor_wait_ns = number_after(schedstat, " ");
    add_other_threads(now, judge);
    return now;
}

}  // namespace parade
