// SPDX-License-Identifier: Zlib
#include "program.hpp"

#include <utility>

#include "diagnostic/fatal.hpp"
#include "diagnostic/run_phase.hpp"
#include "display/display_plan.hpp"
#include "display/wayland_sentinel.hpp"
#include "display/x_watch.hpp"
#include "loop/frame_loop.hpp"
#include "media/media_resources.hpp"
#include "process/descriptors.hpp"
#include "process/session_bus.hpp"
#include "scene/scene.hpp"
#include "signals/crash.hpp"
#include "signals/dispositions.hpp"
#include "signals/stop.hpp"

namespace parade {

int run_program() {
    // The process first, in this order: nothing below may open a
    // descriptor before the standard ones are safe, and the stop signals
    // (with the thread that judges a stop, which must mask every signal
    // before SDL starts threads of its own) and the display watch must be
    // in place before SDL starts.
    begin_run();
    keep_standard_descriptors();
    ignore_broken_pipes();
    report_crashes();
    catch_stop_signals();
    watch_x_display();
    start_no_session_bus();
    int status = 0;
    try {
        require_descriptor_room();
        DisplayPlan displays = plan_the_displays();
        tell_sdl(displays);
        // Declared first, released last: SDL's own connection goes before
        // the look's.
        const WaylandSentinel wayland_sentinel(std::move(displays.sentinel));
        MediaResources media;
        Scene scene(media.image_texture.get(), media.image_marines_texture.get(),
                    media.image_bg_texture.get());
        enter_phase(Phase::frame_loop);
        run_frame_loop(media, scene);
        enter_phase(Phase::release);
        // Tear-down, in reverse order of declaration: the scene goes, then
        // the media, member by member.
    } catch (const FatalUnwind&) {
        status = failure_status;
    }
    release_finished();
    return status;
}

}  // namespace parade
