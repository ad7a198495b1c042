// SPDX-License-Identifier: Zlib
#include "program.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "loop/frame_loop.hpp"
#include "media/fatal.hpp"
#include "media/media_resources.hpp"
#include "media/stop_signals.hpp"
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

}  // namespace

int run_program() {
    keep_standard_descriptors();
    // A diagnostic written to a pipe whose reader has gone must fail, not
    // end the process.
    std::signal(SIGPIPE, SIG_IGN);
    catch_stop_signals();
    try {
        MediaResources media;
        Scene scene(media.image_texture.get(), media.image_marines_texture.get(),
                    media.image_bg_texture.get());
        start_up_done();
        run_frame_loop(media, scene);
        // Tear-down, in reverse order of declaration: the scene goes, then
        // the media, member by member.
    } catch (const FatalUnwind&) {
        return failure_status;
    }
    return 0;
}

}  // namespace parade
