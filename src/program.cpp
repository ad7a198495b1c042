#include "program.hpp"

#include <csignal>

#include "loop/frame_loop.hpp"
#include "media/fatal.hpp"
#include "media/media_resources.hpp"
#include "scene/scene.hpp"

namespace parade {

int run_program() {
    // A diagnostic written to a pipe whose reader has gone must fail, not
    // end the process.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        MediaResources media;
        Scene scene(media.image_texture.get(), media.image_marines_texture.get(),
                    media.image_bg_texture.get());
        run_frame_loop(media, scene);
        // Tear-down: the scene goes, then the media, member by member.
    } catch (const FatalUnwind&) {
        return failure_status;
    }
    return 0;
}

}  // namespace parade
