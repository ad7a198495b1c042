#include "program.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "loop/frame_loop.hpp"
#include "media/fatal.hpp"
#include "media/media_resources.hpp"
#include "scene/scene.hpp"

namespace parade {
namespace {

// A standard descriptor that came closed is pointed at /dev/null, so that
// nothing opened later (the display connection, a picture) takes its
// number and receives the diagnostic instead.
void keep_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open gives the lowest free number, which is `fd`.
            if (open("/dev/null", O_RDWR | O_CLOEXEC) != fd) return;
        }
    }
}

// SIGTERM and SIGINT become a quit request once SDL's event subsystem is
// up; before that (start-up) and after the loop (tear-down) they would end
// the process on the spot. So they are held back outside the loop: one
// that arrives during start-up is taken as a quit request once the loop
// runs, and one that arrives during tear-down is dropped with the process.
void set_stop_signals(int how) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(how, &stop, nullptr);
}

// Lets them through for its lifetime; held again before any release, on
// the normal path and when a failure unwinds alike.
class StopSignalsLetThrough {
public:
    StopSignalsLetThrough() { set_stop_signals(SIG_UNBLOCK); }
    StopSignalsLetThrough(const StopSignalsLetThrough&) = delete;
    StopSignalsLetThrough& operator=(const StopSignalsLetThrough&) = delete;
    StopSignalsLetThrough(StopSignalsLetThrough&&) = delete;
    StopSignalsLetThrough& operator=(StopSignalsLetThrough&&) = delete;
    ~StopSignalsLetThrough() { set_stop_signals(SIG_BLOCK); }
};

}  // namespace

int run_program() {
    keep_standard_descriptors();
    // A diagnostic written to a pipe whose reader has gone must fail, not
    // end the process.
    std::signal(SIGPIPE, SIG_IGN);
    set_stop_signals(SIG_BLOCK);
    try {
        MediaResources media;
        Scene scene(media.image_texture.get(), media.image_marines_texture.get(),
                    media.image_bg_texture.get());
        const StopSignalsLetThrough during_the_loop;
        run_frame_loop(media, scene);
        // Tear-down, in reverse order of declaration: the signals are held
        // again, the scene goes, then the media, member by member.
    } catch (const FatalUnwind&) {
        return failure_status;
    }
    return 0;
}

}  // namespace parade
