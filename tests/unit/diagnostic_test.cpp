// SPDX-License-Identifier: Zlib
#include <gtest/gtest.h>

#include <malloc.h>

#include <csignal>
#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "diagnostic/backtrace.hpp"
#include "diagnostic/image_init_message.hpp"
#include "diagnostic/message.hpp"
#include "diagnostic/phase.hpp"
#include "diagnostic/text.hpp"

namespace {

using parade::Utf8Fault;

TEST(CrashLine, NamesTheThreadTheSignalItsNumberAndThePhase) {
    struct Case {
        int signal_number;
        parade::Phase phase;
        std::size_t room;
        std::string line;
        const char* thread = "main";
    };
    const Case cases[] = {
        {SIGSEGV, parade::Phase::start_up, 128, "parade: thread 'main' ended by SIGSEGV (11) in start-up\n"},
        {SIGABRT, parade::Phase::frame_loop, 128, "parade: thread 'main' ended by SIGABRT (6) in the frame loop\n"},
        {SIGSYS, parade::Phase::release, 128, "parade: thread 'main' ended by SIGSYS (31) in the release\n"},
        {SIGBUS, parade::Phase::release, 128, "parade: thread 'main' ended by SIGBUS (7) in the release\n"},
        {SIGFPE, parade::Phase::start_up, 128, "parade: thread 'main' ended by SIGFPE (8) in start-up\n"},
        {SIGILL, parade::Phase::start_up, 128, "parade: thread 'main' ended by SIGILL (4) in start-up\n"},
        {SIGTRAP, parade::Phase::start_up, 128, "parade: thread 'main' ended by SIGTRAP (5) in start-up\n"},
        {SIGRTMIN + 3, parade::Phase::start_up, 128,
         "parade: thread 'main' ended by signal (" + std::to_string(SIGRTMIN + 3) + ") in start-up\n"},
        {SIGSEGV, parade::Phase::frame_loop, 128, "parade: thread 'llvmpipe-0' ended by SIGSEGV (11) in the frame loop\n",
         "llvmpipe-0"},
        {SIGSEGV, parade::Phase::start_up, 20, "parade: thread 'main"},  // cut to the room
        {SIGSEGV, parade::Phase::start_up, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string buffer(c.room, '\0');
        buffer.resize(parade::crash_line(c.signal_number, c.phase, c.thread, buffer));
        EXPECT_EQ(buffer, c.line);
    }
}

TEST(Utf8Check, FindsTheFaultByMaximalSubparts) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<Utf8Fault> fault;
    };
    const Case cases[] = {
        {"empty", "", std::nullopt},
        {"ascii", "plain text", std::nullopt},
        {"two to four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", std::nullopt},
        {"highest code point", "\xf4\x8f\xbf\xbf", std::nullopt},
        {"invalid byte", "ab\xff" "cd", Utf8Fault{2, 1}},
        {"lone continuation", "\x80", Utf8Fault{0, 1}},
        {"truncated at the end", "ok\xe2\x82", Utf8Fault{2, std::nullopt}},
        {"truncated four-byte", "\xf0\x9f\x98", Utf8Fault{0, std::nullopt}},
        {"cut short in the middle", "\xe2\x82x", Utf8Fault{0, 2}},
        {"overlong two-byte", "\xc0\xaf", Utf8Fault{0, 1}},
        {"overlong three-byte", "\xe0\x80\xaf", Utf8Fault{0, 1}},
        {"overlong four-byte", "\xf0\x80\x80\xaf", Utf8Fault{0, 1}},
        {"surrogate", "a\xed\xa0\x80", Utf8Fault{1, 1}},
        {"above U+10FFFF", "\xf4\x90\x80\x80", Utf8Fault{0, 1}},
        {"F5 lead", "\xf5\x80", Utf8Fault{0, 1}},
        {"fault after valid multibyte", "\xc3\xa9\xc3", Utf8Fault{2, std::nullopt}},
        // A byte that never starts a sequence, last: an invalid byte, not
        // a sequence the text cuts short.
        {"FF last", "ab\xff", Utf8Fault{2, 1}},
        {"C0 alone", "\xc0", Utf8Fault{0, 1}},
        {"F5 alone", "\xf5", Utf8Fault{0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parade::find_utf8_fault(c.bytes), c.fault) << c.name;
    }
}

TEST(Utf8Check, DescribesTheFault) {
    EXPECT_EQ(parade::describe_utf8_fault({4, 1}), "invalid UTF-8: 4 valid bytes, then an invalid sequence of 1 byte");
    EXPECT_EQ(parade::describe_utf8_fault({1, 2}), "invalid UTF-8: 1 valid byte, then an invalid sequence of 2 bytes");
    EXPECT_EQ(parade::describe_utf8_fault({0, std::nullopt}),
              "invalid UTF-8: 0 valid bytes, then the text ends inside a sequence");
}

TEST(PrintedText, EscapesAsTheDiagnosticNeeds) {
    struct Case {
        std::string text;
        std::string printed;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"tab\there", R"("tab\there")"},
        {"cr\rlf\n", R"("cr\rlf\n")"},
        {R"(back\slash)", R"("back\\slash")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {"Couldn't", R"("Couldn\'t")"},
        {"bell\x07", R"("bell\u{7}")"},
        {std::string("nul\0x", 5), R"("nul\u{0}x")"},
        {"del\x7f", R"("del\u{7f}")"},
        {"e\xcc\x81", R"("e\u{301}")"},                    // combining acute accent
        // Grapheme_Extend, not only the nonspacing marks (Mn): an enclosing
        // mark (Me), a spacing mark (Mc) and a modifier letter (Lm).
        {"o\xe2\x83\x9d", R"("o\u{20dd}")"},
        {"\xe0\xa6\x95\xe0\xa6\xbe", "\"\xe0\xa6\x95\\u{9be}\""},
        {"\xef\xbd\xb6\xef\xbe\x9e", "\"\xef\xbd\xb6\\u{ff9e}\""},
        {"\xe2\x80\x8b", R"("\u{200b}")"},                 // zero width space, a format character
        {"\xe2\x80\xa8", R"("\u{2028}")"},                 // line separator
        {"\xef\xbf\xbf", R"("\u{ffff}")"},                 // a noncharacter, unassigned
        {"\xf3\xb0\x80\x80", R"("\u{f0000}")"},            // private use
        {"\xc2\x85", R"("\u{85}")"},                       // next line, a control
        {"caf\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5\xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5\xf0\x9f\x98\x80\""},
        {"a b", R"("a b")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parade::printed_text(c.text), c.printed) << c.printed;
    }
}

TEST(Messages, ThreeForms) {
    using namespace parade;
    EXPECT_EQ(message_text(PlainMessage{"Could not clear: x"}), "Could not clear: x");
    EXPECT_EQ(message_text(ErrorValueMessage{TextValue{"it's"}}), R"(a step gave an error value: "it\'s")");
    EXPECT_EQ(message_text(ErrorValueMessage{SdlFailure{"no GL"}}), R"(a step gave an error value: SdlFailure("no GL"))");
    EXPECT_EQ(message_text(ErrorValueMessage{Utf8Fault{3, std::nullopt}}),
              "a step gave an error value: invalid UTF-8: 3 valid bytes, then the text ends inside a sequence");
    EXPECT_EQ(message_text(MissingValueMessage{}), "a required value was missing");
}

TEST(Messages, FailureLineAndHint) {
    using namespace parade;
    const auto here = std::source_location::current();
    const std::string line = failure_line("main", PlainMessage{"boom"}, here);
    EXPECT_EQ(line, "parade: thread 'main' stopped on a failure: 'boom', tests/unit/diagnostic_test.cpp:" +
                        std::to_string(here.line()) + ":" + std::to_string(here.column()) + "\n");
    EXPECT_NE(hint_line().find("PARADE_BACKTRACE=1"), std::string::npos);
    EXPECT_EQ(hint_line().back(), '\n');
}

TEST(Messages, BacktraceVariable) {
    using parade::BacktraceMode;
    EXPECT_EQ(parade::backtrace_mode(nullptr), BacktraceMode::off);
    EXPECT_EQ(parade::backtrace_mode("0"), BacktraceMode::off);
    EXPECT_EQ(parade::backtrace_mode("full"), BacktraceMode::full_form);
    for (const char* v : {"1", "", "yes", "FULL", "00"}) {
        EXPECT_EQ(parade::backtrace_mode(v), BacktraceMode::short_form) << v;
    }
}

TEST(Messages, ImageInitMessageNamesTheMissingBits) {
    const std::pair<unsigned, const char*> cases[] = {
        {0, "Could not init: INIT_JPG INIT_PNG "},
        {4, "Could not init: INIT_JPG INIT_PNG INIT_TIF "},
        {8, "Could not init: INIT_JPG INIT_PNG INIT_WEBP "},
        {12, "Could not init: INIT_JPG INIT_PNG INIT_TIF INIT_WEBP "},
        {0xF0, "Could not init: INIT_JPG INIT_PNG "},
    };
    for (const auto& [kept, text] : cases) EXPECT_EQ(parade::image_init_message(kept), text) << kept;
}

}  // namespace

namespace {

// More than any block may be, on 32 bits as on 64: the C library refuses
// a size that a pointer difference cannot hold, whatever memory is free
// (a quarter of a 32-bit space may well be).
constexpr std::size_t huge = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) + 1;

// The note, with no line feed, is the last the process writes; under qemu-user
// the emulator's own report of the abort follows it on the same line.
std::string note_at_the_end(std::size_t size) {
    return "parade: out of memory, could not get " + std::to_string(size) + " bytes(qemu: [^\n]*\n)?$";
}

TEST(OutOfMemoryDeathTest, WritesTheSizeAndAborts) {
    EXPECT_EXIT(
        {
            const volatile std::size_t size = huge;  // not judged by the compiler
            void* volatile p = ::operator new(size);
            ::operator delete(p);
        },
        ::testing::KilledBySignal(SIGABRT), note_at_the_end(huge));
}

// Every form of the allocation functions, the nothrow ones included (the
// display libraries call them): none may hand back null or a block that
// is too small.
TEST(OutOfMemoryDeathTest, EveryAllocationFormWritesTheSizeAndAborts) {
    // Rounded up to the alignment this size wraps past zero.
    constexpr std::size_t wrapping = std::numeric_limits<std::size_t>::max() - 5;
    constexpr auto align = std::align_val_t{64};
    struct Case {
        const char* form;
        void* (*allocate)(std::size_t);
        std::size_t size;
    };
    const Case cases[] = {
        {"new", [](std::size_t n) { return ::operator new(n); }, huge},
        {"new[]", [](std::size_t n) { return ::operator new[](n); }, huge},
        {"new nothrow", [](std::size_t n) { return ::operator new(n, std::nothrow); }, huge},
        {"new[] nothrow", [](std::size_t n) { return ::operator new[](n, std::nothrow); }, huge},
        {"new aligned", [](std::size_t n) { return ::operator new(n, align); }, huge},
        {"new[] aligned", [](std::size_t n) { return ::operator new[](n, align); }, huge},
        {"new aligned nothrow", [](std::size_t n) { return ::operator new(n, align, std::nothrow); }, huge},
        {"new[] aligned nothrow", [](std::size_t n) { return ::operator new[](n, align, std::nothrow); }, huge},
        {"new aligned, wrapping size", [](std::size_t n) { return ::operator new(n, align); }, wrapping},
        {"new[] aligned nothrow, wrapping size", [](std::size_t n) { return ::operator new[](n, align, std::nothrow); },
         wrapping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        EXPECT_EXIT(
            {
                // Read at run time, so the compiler cannot judge the size.
                const volatile std::size_t size = c.size;
                void* volatile p = c.allocate(size);
                // Reached only if the form came back: then say so and end
                // otherwise than the test expects.
                std::fprintf(stderr, "came back with %p", p);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGABRT),
            note_at_the_end(c.size));
    }
}

// The aligned forms give at least the size asked for, at the alignment
// asked for (aligned_alloc wants a multiple of the alignment: the size is
// rounded up, never down).
TEST(OutOfMemory, AlignedFormsGiveTheWholeSize) {
    for (const std::size_t size : {std::size_t{1}, std::size_t{65}, std::size_t{1000}, std::size_t{4097}}) {
        for (const std::size_t align : {std::size_t{64}, std::size_t{4096}}) {
            SCOPED_TRACE(std::to_string(size) + " at " + std::to_string(align));
            void* p = ::operator new(size, std::align_val_t{align});
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0U);
            EXPECT_GE(malloc_usable_size(p), size);
            ::operator delete(p, std::align_val_t{align});
        }
    }
}

}  // namespace
