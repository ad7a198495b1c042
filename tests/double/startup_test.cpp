// SPDX-License-Identifier: Zlib
// Start-up against the SDL double: the calls and their arguments, the
// holder counts, and each start-up failure with its message.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "failures.hpp"
#include "in_process.hpp"
#include "media/media_resources.hpp"

namespace {

using sdl_double::Calls;
using sdl_double::fail;

// The shortest complete start-up, in order. The window's pixel format is asked for twice, which is
// why the failure table below has a case for each answer. No SDL_GetRendererInfo call stands
// between the loads, since no picture here has a header to give its size.
const Calls startup_calls{
    "SDL_Init(0x0)",
    "SDL_InitSubSystem(0x20)",
    "SDL_CreateWindow(\"SDL2\", 0x2fff0000, 0x2fff0000, 640, 480, 0x0)",
    "SDL_CreateRenderer(window, -1, 0x2)",
    "SDL_GetWindowPixelFormat(window)",
    "SDL_GetWindowPixelFormat(window)",
    "SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255)",
    "SDL_InitSubSystem(0x1)",
    "SDL_InitSubSystem(0x4000)",
    "IMG_Init(3)",
    "IMG_LoadTexture(renderer, \"image.png\")",
    "IMG_LoadTexture(renderer, \"image_marines.png\")",
    "IMG_LoadTexture(renderer, \"image_bg.png\")",
};

class StartUp : public sdl_double::Test {};

TEST_F(StartUp, AcquiresEverythingInOrderWithTheFixedArguments) {
    // The quit waits in the queue before the run, so the first drain of events ends the loop.
    sdl_double::state().events.push_back(sdl_double::quit_event());
    const sdl_double::Run run = sdl_double::run_program();
    EXPECT_EQ(run.status, 0);
    const Calls calls = sdl_double::call_texts();
    // Fatal on purpose: the next line steps that many calls into the record, which would run past
    // the end of a shorter one. Only the beginning is compared, as the frame and the release
    // follow it.
    ASSERT_GE(calls.size(), startup_calls.size());
    EXPECT_EQ(Calls(calls.begin(), calls.begin() + static_cast<long>(startup_calls.size())), startup_calls);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
}

TEST_F(StartUp, HolderCountsWhenComplete) {
    // Built directly, without running the program, so the counts are read while everything is
    // still held. The release happens when `media` goes out of scope.
    parade::MediaResources media;
    EXPECT_EQ(media.sdl_core.holders(), 4U);
    EXPECT_EQ(media.video_subsystem.holders(), 2U);
    EXPECT_EQ(media.window.holders(), 2U);
    EXPECT_EQ(media.renderer.holders(), 2U);
    EXPECT_EQ(media.timer_subsystem.holders(), 1U);
    // The same flags as in the recorded SDL_InitSubSystem calls: 0x20 for video, 0x1 for the
    // timer.
    EXPECT_EQ(media.video_subsystem->flag(), 0x20U);
    EXPECT_EQ(media.timer_subsystem->flag(), 0x1U);
}

using sdl_double::ev;
using sdl_double::FailureCase;
using sdl_double::Kind;
using sdl_double::parse;
using sdl_double::release_from;

// Every failure of start-up, and what follows it.
std::vector<FailureCase> startup_failures() {
    // Each list is the release expected when the step after the named resource fails: what failed
    // was never acquired, so the release starts with the newest thing held. Video failing leaves
    // the core alone, hence a bare SDL_Quit.
    const Calls from_core{"SDL_Quit()"};
    const Calls from_video = release_from("SDL_QuitSubSystem(0x20)");
    // Shared by the pixel formats, the draw colour and the timer: nothing new is acquired between
    // the renderer and the timer, so a failure at any of them starts its release at the renderer.
    const Calls from_renderer = release_from("SDL_DestroyRenderer(renderer)");
    const Calls from_images = release_from("SDL_QuitSubSystem(0x4000)");
    // The setups are only stored here and run when called. F5_second_format puts an accepted
    // format first so that the second query is the one that fails. The F9 results all lack bits 1
    // and 2, the formats asked for; the built message names those two, then TIF for a result of 4
    // or WEBP for 8, while 0x30 adds no name.
    return {
        {"F1_core", [] { fail("SDL_Init", "no core"); }, ev + "\"no core\"", Kind::error_value, {}},
        {"F2_video", [] { fail("SDL_InitSubSystem(0x20)", "No available video device"); },
         ev + "\"No available video device\"", Kind::error_value, from_core},
        {"F3_window", [] { fail("SDL_CreateWindow", "window says no"); },
         ev + "SdlFailure(\"window says no\")", Kind::error_value, from_video},
        {"F4_renderer", [] { fail("SDL_CreateRenderer", "Couldn't find matching render driver"); },
         ev + "SdlFailure(\"Couldn\\'t find matching render driver\")", Kind::error_value, from_video, "",
         "SDL_DestroyWindow(window)"},
        {"F5_first_format", [] { sdl_double::state().pixel_formats = {SDL_PIXELFORMAT_NV12}; },
         "a required value was missing", Kind::missing_value, from_renderer},
        {"F5_second_format",
         [] { sdl_double::state().pixel_formats = {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_NV21}; },
         "a required value was missing", Kind::missing_value, from_renderer},
        {"F6_draw_colour", [] { fail("SDL_SetRenderDrawColor", "colour refused"); }, "colour refused", Kind::plain,
         from_renderer, "src/media/media_resources.cpp"},
        {"F7_timer", [] { fail("SDL_InitSubSystem(0x1)", "no timer"); }, ev + "\"no timer\"", Kind::error_value,
         from_renderer},
        {"F8_events", [] { fail("SDL_InitSubSystem(0x4000)", "no events"); }, ev + "\"no events\"",
         Kind::error_value, release_from("SDL_QuitSubSystem(0x1)")},
        {"F9_with_error_text",
         [] {
             // IMG_Init reports by the bits it returns, so the result is set here directly. With
             // an error text already present the message carries that text; F9_built_message sets
             // none and gets the program's own list of formats.
             sdl_double::state().img_init_result = 0;
             sdl_double::state().error = "libpng missing";
         },
         ev + "\"libpng missing\"", Kind::error_value, from_images},
        {"F9_built_message", [] { sdl_double::state().img_init_result = 0; },
         ev + "\"Could not init: INIT_JPG INIT_PNG \"", Kind::error_value, from_images},
        {"F9_high_bits_only", [] { sdl_double::state().img_init_result = 0x30; },
         ev + "\"Could not init: INIT_JPG INIT_PNG \"", Kind::error_value, from_images},
        {"F9_tif_only", [] { sdl_double::state().img_init_result = 4; },
         ev + "\"Could not init: INIT_JPG INIT_PNG INIT_TIF \"", Kind::error_value, from_images},
        // The fourth bit is kept too: WEBP alone is named.
        {"F9_webp_only", [] { sdl_double::state().img_init_result = 8; },
         ev + "\"Could not init: INIT_JPG INIT_PNG INIT_WEBP \"", Kind::error_value, from_images},
        {"F10_image", [] { fail("IMG_LoadTexture(image.png)", "Couldn't open image.png"); },
         ev + "\"Couldn\\'t open image.png\"", Kind::error_value, release_from("IMG_Quit()")},
        {"F10_marines", [] { fail("IMG_LoadTexture(image_marines.png)", "Couldn't open image_marines.png"); },
         ev + "\"Couldn\\'t open image_marines.png\"", Kind::error_value,
         release_from("SDL_DestroyTexture(texture:image.png)")},
        {"F10_background", [] { fail("IMG_LoadTexture(image_bg.png)", "bad\tfile\n"); },
         ev + "\"bad\\tfile\\n\"", Kind::error_value, release_from("SDL_DestroyTexture(texture:image_marines.png)")},
        {"not_utf8_error_text", [] { fail("SDL_InitSubSystem(0x20)", "bad \xff text"); },
         ev + "invalid UTF-8: 4 valid bytes, then an invalid sequence of 1 byte", Kind::error_value, from_core},
        {"not_utf8_window_text", [] { fail("SDL_CreateWindow", "ok\xe2\x82"); },
         ev + "invalid UTF-8: 2 valid bytes, then the text ends inside a sequence", Kind::error_value, from_video},
    };
}

TEST_F(StartUp, EveryFailureHasItsMessageLocationStatusAndRelease) {
    std::set<std::string> error_locations;
    std::set<std::string> missing_locations;
    for (const FailureCase& c : startup_failures()) {
        const std::string location = sdl_double::check_failure(c);
        // Locations are gathered by kind across the whole table. The plain kind is left out of
        // both sets, as its entry names a source file of its own.
        if (c.kind == Kind::error_value) error_locations.insert(location);
        if (c.kind == Kind::missing_value) missing_locations.insert(location);
    }
    // One shared location for each of the two value forms.
    EXPECT_EQ(error_locations.size(), 1U);
    EXPECT_EQ(missing_locations.size(), 1U);
    // With one location in each set, this shows that the two forms do not report the same place.
    EXPECT_NE(*error_locations.begin(), *missing_locations.begin());
}

TEST_F(StartUp, BuiltImageMessageBecomesSdlsErrorText) {
    sdl_double::state().img_init_result = 0;
    const sdl_double::Run run = sdl_double::run_program();
    const Calls before = run.before_diagnostic();
    // Guards the index below: with fewer than two calls, size() - 2 would wrap round to a huge
    // value.
    ASSERT_GE(before.size(), 2U);
    EXPECT_EQ(before[before.size() - 2], "IMG_Init(3)");
    // The built text goes through SDL_SetError straight after IMG_Init, before the diagnostic is
    // written, so it is in the record of calls as well as in the message.
    EXPECT_EQ(before.back(), "SDL_SetError(\"Could not init: INIT_JPG INIT_PNG \")");
}

TEST_F(StartUp, EitherImageFormatAloneIsEnough) {
    // One of the two low bits is enough, and other bits do no harm: 2 | 8 is 0x0A, which still has
    // bit 2. Compare F9_high_bits_only above, where 0x30 has neither and start-up fails.
    for (const int result : {1, 2, 1 | 0x10, 2 | 8, 3 | 0xF0}) {
        SCOPED_TRACE(result);
        // The fixture covers the test as a whole, not each turn of the loop; without this, calls
        // and settings of one result would carry over into the next.
        sdl_double::reset();
        sdl_double::state().img_init_result = result;
        sdl_double::state().events.push_back(sdl_double::quit_event());
        EXPECT_EQ(sdl_double::run_program().status, 0);
    }
}

TEST_F(StartUp, AcceptedPixelFormatsIncludeUnknown) {
    // One format for each of the two queries. YVYU is a packed YUV format and passes, unlike the
    // planar NV12 and NV21 that the failure table expects to be refused.
    sdl_double::state().pixel_formats = {SDL_PIXELFORMAT_UNKNOWN, SDL_PIXELFORMAT_YVYU};
    sdl_double::state().events.push_back(sdl_double::quit_event());
    EXPECT_EQ(sdl_double::run_program().status, 0);
}

TEST_F(StartUp, MissingPicturesAreNotTriedAfterTheFirstFailure) {
    fail("IMG_LoadTexture(image_marines.png)", "gone");
    sdl_double::run_program();
    // Searches every recorded call, not just the loads, so neither a load nor a release may
    // mention the background picture.
    for (const auto& c : sdl_double::call_texts()) EXPECT_EQ(c.find("image_bg.png"), std::string::npos) << c;
}


// Pictures whose headers declare a size: a folder of them is the current
// directory for the run.
class PictureFolder {
public:
    PictureFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset; otherwise the folder would be made at the root. The
        // string must be writable because mkdtemp replaces the six X's in place.
        std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/parade-pictures-XXXXXX";
        folder_ = mkdtemp(name.data()) != nullptr ? name : "";
        // The old directory is kept as a descriptor, opened before chdir, so the destructor can go
        // back without knowing its path.
        old_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!folder_.empty()) {
            EXPECT_EQ(chdir(folder_.c_str()), 0);
        }
    }
    // A copy would close the same descriptor and remove the same folder a second time.
    PictureFolder(const PictureFolder&) = delete;
    PictureFolder& operator=(const PictureFolder&) = delete;
    ~PictureFolder() {
        // Goes back first, so that the process is no longer inside the folder when it is removed.
        if (old_ >= 0) {
            EXPECT_EQ(fchdir(old_), 0);
            close(old_);
        }
        // rmdir takes only an empty folder, so the pictures go first. A test that puts a file of
        // another name here must remove it itself.
        for (const char* name : {"image.png", "image_marines.png", "image_bg.png"}) {
            unlink((folder_ + "/" + name).c_str());
        }
        rmdir(folder_.c_str());
    }
    // A PNG's signature and IHDR saying `width` by `height`, and no pixels.
    static void png_header(const char* name, std::uint32_t width, std::uint32_t height) {
        // The length is given because the text contains zero bytes, at the first of which a plain
        // C string would end: 8 bytes of signature, 4 of chunk length (13) and 4 of chunk type
        // make 16.
        std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        for (const std::uint32_t v : {width, height}) {
            // Most significant byte first, as PNG stores its numbers: 16385 is 0x4001 and becomes
            // 00 00 40 01.
            for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFFU);
        }
        // Five bytes that complete the 13 of IHDR after two sides of 4 bytes each. The file ends
        // there, 29 bytes long.
        bytes += std::string("\x08\x06\0\0\0", 5);
        // The name is relative, so the file lands in the current directory: a PictureFolder must
        // be alive when this is called.
        FILE* f = std::fopen(name, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    [[nodiscard]] const std::string& path() const { return folder_; }

private:
    std::string folder_;
    int old_ = -1;
};

// How many of the process's descriptors lead into `folder`.
int descriptors_into(const std::string& folder) {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        std::array<char, 4096> target{};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target.data(), target.size() - 1);
        // readlink fails for a number that is not open, which skips it, and it writes no
        // terminating zero, so the length comes from `n`. The added slash keeps a folder whose
        // name merely begins the same from matching.
        if (n > 0 && std::string_view(target.data(), static_cast<std::size_t>(n)).starts_with(folder + "/")) ++count;
    }
    return count;
}

// A picture whose header declares more than the renderer takes, or more
// than 2 GiB of pixels, is refused before it is loaded, as a picture that
// cannot be loaded is: the textures before it are released with the rest.
TEST_F(StartUp, APictureLargerThanAnyTextureIsRefusedBeforeItIsLoaded) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        int limit;  // the renderer's, on both sides; 0 for none
        const char* refusal;  // empty: it loads
    };
    // At 4 bytes a pixel, 23170 by 23170 is 2,147,395,600 bytes, just below the 2,147,483,648 of 2
    // GiB. Two sides of 0x80000000 make 2^62 pixels, so 2^64 bytes, which is 0 in 64 bits: a check
    // that simply multiplied would let that picture through.
    const Case cases[] = {
        {"as large as the renderer takes", 16384, 16384, 16384, ""},
        {"one pixel wider", 16385, 92, 16384, "16385 by 92 pixels, more than a texture can hold (at most 16384 by 16384 pixels and 2 GiB)"},
        {"one pixel taller", 92, 16385, 16384, "92 by 16385 pixels, more than a texture can hold (at most 16384 by 16384 pixels and 2 GiB)"},
        {"past 2 GiB where the renderer sets no limit", 30000, 30000, 0,
         "30000 by 30000 pixels, more than a texture can hold (at most 2 GiB)"},
        {"just under 2 GiB where the renderer sets no limit", 23170, 23170, 0, ""},
        {"sides whose product wraps to 0", 0x80000000U, 0x80000000U, 0,
         "2147483648 by 2147483648 pixels, more than a texture can hold (at most 2 GiB)"},
        {"the largest a header can say", 0xFFFFFFFFU, 0xFFFFFFFFU, 0,
         "4294967295 by 4294967295 pixels, more than a texture can hold (at most 2 GiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_double::reset();
        // Made anew for each case and removed at the end of the turn, also by way of the
        // `continue` below. The headers must be written after it, as it sets the current
        // directory.
        const PictureFolder folder;
        PictureFolder::png_header("image.png", 92, 92);
        PictureFolder::png_header("image_marines.png", c.width, c.height);
        sdl_double::state().max_texture_width = sdl_double::state().max_texture_height = c.limit;
        sdl_double::state().events.push_back(sdl_double::quit_event());
        // The header's reader has closed the file by the time the loader
        // opens it.
        static std::string where;
        // Static so that the hook can reach it without a capture; for the same reason it is set
        // back to 0 for each case.
        static int left_open = 0;
        where = folder.path();
        left_open = 0;
        // The prefix matches the load of any picture, and the count adds up over them, so a file
        // left open at any one load shows in the total.
        sdl_double::state().hooks["IMG_LoadTexture"] = [] { left_open += descriptors_into(where); };
        const sdl_double::Run run = sdl_double::run_program();
        const Calls calls = sdl_double::call_texts();
        EXPECT_EQ(left_open, 0);
        if (*c.refusal == '\0') {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(sdl_double::count_calls(calls, "IMG_LoadTexture(renderer, \"image_marines.png\")"), 1);
            continue;
        }
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(parse(run.first_line()).message, ev + "\"image_marines.png is " + c.refusal + "\"");
        EXPECT_EQ(sdl_double::count_calls(calls, "IMG_LoadTexture(renderer, \"image_marines.png\")"), 0);
        // The renderer asked for each picture whose size is known, then the
        // release from the texture before it.
        Calls before = run.before_diagnostic();
        ASSERT_GE(before.size(), 4U);
        // The first picture is 92 by 92, so the limit is asked and it loads; for the second the
        // limit is asked and no load follows.
        EXPECT_EQ(Calls(before.end() - 4, before.end()),
                  (Calls{"IMG_Init(3)", "SDL_GetRendererInfo(renderer)", "IMG_LoadTexture(renderer, \"image.png\")",
                         "SDL_GetRendererInfo(renderer)"}));
        // The release starts at the first picture's texture, since the refused one never became a
        // texture.
        Calls expected(std::find(sdl_double::normal_release.begin(), sdl_double::normal_release.end(),
                                 "SDL_DestroyTexture(texture:image.png)"),
                       sdl_double::normal_release.end());
        EXPECT_EQ(run.after_diagnostic(), expected);
    }
}

// A picture that is no regular file (here a FIFO) is the loader's alone:
// the header's reader neither opens nor reads it, so a writer waiting for
// a reader to open the FIFO still waits when the loader is asked for it.
TEST_F(StartUp, APictureThatIsNoRegularFileIsLeftToTheLoader) {
    // Declared before the thread, so the folder outlives it.
    const PictureFolder folder;
    PictureFolder::png_header("image.png", 92, 92);
    // Fatal before the thread exists: leaving the test with a thread not yet joined would end the
    // process.
    ASSERT_EQ(mkfifo("image_marines.png", 0600), 0);
    const std::string fifo = folder.path() + "/image_marines.png";
    std::atomic<bool> opened{false};
    std::thread writer([&fifo, &opened] {
        // Opening a FIFO for writing blocks until someone opens it for reading, so `opened` turns
        // true only once a reader has come.
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        opened = true;
        if (fd >= 0) close(fd);
    });
    // Starts as true, so the test also fails if the hook never runs.
    bool opened_by_the_load = true;
    sdl_double::state().hooks["IMG_LoadTexture(renderer, \"image_marines.png\")"] = [&opened, &opened_by_the_load] {
        // Time for a writer let through to say so (not nanosleep, which
        // the double answers at once).
        for (int waited_ms = 0; !opened && waited_ms < 200; waited_ms += 10) poll(nullptr, 0, 10);
        opened_by_the_load = opened;
    };
    sdl_double::state().events.push_back(sdl_double::quit_event());
    EXPECT_EQ(sdl_double::run_program().status, 0);
    EXPECT_FALSE(opened_by_the_load) << "the header's reader opened the FIFO";
    // The writer let go.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The open above returns at once for lack of O_WRONLY and gives the writer its reader. Joining
    // before it would wait for ever if nothing else had opened the FIFO; closing waits until the
    // writer is through.
    writer.join();
    if (reader >= 0) close(reader);
}

// A renderer that cannot say its limit fails the load with SDL's text.
TEST_F(StartUp, ARendererThatCannotSayItsLimitFailsTheLoad) {
    // The picture needs a header: the limit is asked for only where the size is known.
    const PictureFolder folder;
    PictureFolder::png_header("image.png", 92, 92);
    fail("SDL_GetRendererInfo", "no info");
    const sdl_double::Run run = sdl_double::run_program();
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(parse(run.first_line()).message, ev + "\"no info\"");
    EXPECT_EQ(sdl_double::count_calls(sdl_double::call_texts(), "IMG_LoadTexture"), 0);
    // No texture was made, so the release begins with IMG_Quit.
    EXPECT_EQ(run.after_diagnostic(), (Calls(std::find(sdl_double::normal_release.begin(), sdl_double::normal_release.end(),
                                                       "IMG_Quit()"),
                                             sdl_double::normal_release.end())));
}

// What a run leaves the libraries to find of a session bus: a bus the
// caller named (even by an empty address) or one at the runtime folder's
// usual place, a socket, stays theirs to find; otherwise none is to be
// started, which libdbus would launch and leave behind.
TEST_F(StartUp, NoSessionBusIsStartedWhereNoneIsThere) {
    enum class AtBus { nothing, socket, file };
    struct Case {
        const char* name;
        const char* address;  // DBUS_SESSION_BUS_ADDRESS before the run
        AtBus at_bus;         // what the runtime folder's `bus` is
        const char* then;     // the address the libraries see
    };
    // A null address means the variable is not set, which differs from set but empty: the first
    // lets the program look at the runtime folder, the second is left as it is.
    const Case cases[] = {
        {"one named", "unix:path=/nowhere", AtBus::nothing, "unix:path=/nowhere"},
        {"named empty: libdbus's to judge", "", AtBus::nothing, ""},
        {"a socket at the usual place", nullptr, AtBus::socket, nullptr},
        {"a plain file at the usual place", nullptr, AtBus::file, "disabled:"},
        {"nothing anywhere", nullptr, AtBus::nothing, "disabled:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdl_double::reset();
        const sdl_double::Folder runtime;
        const std::string bus = runtime.path() + "/bus";
        // The socket is bound but never listens: its presence in the folder is what counts, and
        // nothing here connects to it.
        const int listening = c.at_bus == AtBus::socket ? socket(AF_UNIX, SOCK_STREAM, 0) : -1;
        if (c.at_bus == AtBus::socket) {
            sockaddr_un where{};
            where.sun_family = AF_UNIX;
            // Strictly less, to leave room for the terminating zero that the copy below includes.
            ASSERT_LT(bus.size(), sizeof where.sun_path);
            std::memcpy(where.sun_path, bus.c_str(), bus.size() + 1);
            ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&where), sizeof where), 0);
        }
        if (c.at_bus == AtBus::file) std::fclose(std::fopen(bus.c_str(), "w"));
        const sdl_double::Variable runtime_dir("XDG_RUNTIME_DIR", runtime.path().c_str());
        const sdl_double::Variable address("DBUS_SESSION_BUS_ADDRESS", c.address);
        sdl_double::state().events.push_back(sdl_double::quit_event());
        EXPECT_EQ(sdl_double::run_program().status, 0);
        // The run takes place in this process, so the environment it leaves can be read here.
        const char* then = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // A null pointer cannot be made into a string; the word keeps an unset variable apart from
        // an empty one.
        EXPECT_EQ(then == nullptr ? "(unset)" : std::string(then), c.then == nullptr ? "(unset)" : c.then);
        if (listening >= 0) close(listening);
    }
}

// A limit on open files too low for the libraries fails start-up before
// SDL is called, with the cause named.
TEST(DescriptorRoom, ALimitTooLowIsTheProgramsFailure) {
    sdl_double::reset();
    rlimit before{};
    getrlimit(RLIMIT_NOFILE, &before);
    rlimit low = before;
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without privileges.
    low.rlim_cur = 15;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const sdl_double::Run run = sdl_double::run_program();
    // Restored before anything is checked, so that reports and later tests do not run under the
    // low limit.
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(run.status, 101);
    EXPECT_TRUE(run.calls.empty());
    EXPECT_TRUE(run.first_line().starts_with(
        "parade: thread 'main' stopped on a failure: 'The limit on open files (ulimit -n) is 15, too low to start: "
        "the program needs 16', src/process/descriptors.cpp:"))
        << run.first_line();
    sdl_double::reset();
    // Exactly the number the message asks for: 15 is refused and 16 starts.
    low.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    sdl_double::state().events.push_back(sdl_double::quit_event());
    const int status = sdl_double::run_program().status;
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(status, 0);
}

}  // namespace
