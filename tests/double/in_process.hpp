// SPDX-License-Identifier: Zlib
#pragma once
// Runs the whole program in-process against the SDL double, with standard
// output and standard error caught in files.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sdl_double.hpp"

namespace sdl_double {

using Calls = std::vector<std::string>;

// Every test starts and ends with a fresh double.
class Test : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};

// The ten calls of the release after a normal end, in order.
inline const Calls normal_release{
    "SDL_DestroyTexture(texture:image_bg.png)",
    "SDL_DestroyTexture(texture:image_marines.png)",
    "SDL_DestroyTexture(texture:image.png)",
    "IMG_Quit()",
    "SDL_QuitSubSystem(0x4000)",
    "SDL_QuitSubSystem(0x1)",
    "SDL_DestroyRenderer(renderer)",
    "SDL_DestroyWindow(window)",
    "SDL_QuitSubSystem(0x20)",
    "SDL_Quit()",
};

// Makes the `nth` call of `function` fail with `error_text` as SDL's error.
void fail(const std::string& function, std::string error_text = "it failed", int nth = 1);

// How many of `calls` begin with `prefix`.
int count_calls(const Calls& calls, std::string_view prefix);

struct Run {
    int status = -1;
    std::string err;  // what the program wrote to standard error
    std::string out;  // what it wrote to standard output
    std::vector<Call> calls;
    // What descriptor 2 led to when the program returned ("" if closed).
    std::string stderr_target;

    // The calls made after the diagnostic began (SDL_GetError left out).
    [[nodiscard]] Calls after_diagnostic() const;
    // The calls made before it.
    [[nodiscard]] Calls before_diagnostic() const;
    // The diagnostic's first line, without its line feed.
    [[nodiscard]] std::string first_line() const;
};

enum class Stderr {
    file,         // caught, to be read back
    closed,       // descriptor 2 closed
    broken_pipe,  // a pipe whose reader has gone
};

// The state must be set up (sdl_double::state()) before; runs run_program().
Run run_program(Stderr mode = Stderr::file);

// In a death test's child, standard error uncaught: the program ends the
// process itself; nothing may be released after a loss (a release call
// ends the child with 1).
[[noreturn]] void run_uncaught();

// A variable set (or unset, for null) while the object lives.
class Variable {
public:
    Variable(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;
    ~Variable() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// A folder of the test's own in the temporary folder, gone with the object.
class Folder {
public:
    Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    ~Folder();
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace sdl_double
