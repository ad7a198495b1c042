// SPDX-License-Identifier: Zlib
#pragma once
// One table row per failure, with everything the program must do about
// it: the diagnostic's message, its form and where it says the failure was
// found, the exit status, and exactly which library calls follow the
// diagnostic. Start-up's rows are in startup_test.cpp, the frame loop's in
// loop_test.cpp; both are checked by check_failure.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "in_process.hpp"

namespace sdl_double {

// Where a diagnostic's first line says the failure was found.
struct Parsed {
    std::string message;
    std::string file;
    std::string location;
};

inline Parsed parse(const std::string& line) {
    static const std::regex form(R"(^parade: thread 'main' stopped on a failure: '(.*)', ([^:]+):(\d+):(\d+)$)");
    std::smatch m;
    if (!std::regex_match(line, m, form)) return {"<unparsed: " + line + ">", "", ""};
    return {m[1], m[2], m[2].str() + ":" + m[3].str() + ":" + m[4].str()};
}

inline const std::string ev = "a step gave an error value: ";

// The tail of the normal release from `first` on.
inline Calls release_from(const std::string& first) {
    const auto it = std::find(normal_release.begin(), normal_release.end(), first);
    return {it, normal_release.end()};
}

enum class Kind { error_value, missing_value, plain };

struct FailureCase {
    const char* name;
    void (*setup)();
    std::string message;
    Kind kind;
    Calls released;              // the calls after the diagnostic, in order
    const char* plain_file = "";  // for plain messages: the file of the check
    // Released before the diagnostic: the window of a failed renderer.
    const char* released_first = "";
};

// Runs the program with `c` set up; checks everything the row says and
// returns where the diagnostic says the failure was found.
inline std::string check_failure(const FailureCase& c) {
    SCOPED_TRACE(c.name);
    reset();
    c.setup();
    const Run run = run_program();
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.out, "");
    const Parsed p = parse(run.first_line());
    EXPECT_EQ(p.message, c.message);
    EXPECT_EQ(p.file, c.kind == Kind::plain ? c.plain_file : "src/diagnostic/fatal.cpp");
    // Line two is the hint, and nothing follows it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
    // The diagnostic first, then what exists, and nothing released before.
    EXPECT_EQ(run.after_diagnostic(), c.released);
    for (const auto& call : run.before_diagnostic()) {
        const bool release =
            call.starts_with("SDL_Destroy") || call.starts_with("SDL_Quit") || call == "IMG_Quit()";
        if (call == c.released_first) continue;
        EXPECT_FALSE(release) << call;
    }
    return p.location;
}

}  // namespace sdl_double
