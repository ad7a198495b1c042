#pragma once
// Runs the whole program in-process against the SDL double, with standard
// output and standard error caught in files.

#include <cstdio>
#include <string>
#include <vector>

#include "fake_sdl.hpp"

namespace fake {

struct Run {
    int status = -1;
    std::string err;  // what the program wrote to standard error
    std::string out;  // what it wrote to standard output
    std::vector<Call> calls;

    // The calls made after the diagnostic began (SDL_GetError left out).
    [[nodiscard]] std::vector<std::string> after_diagnostic() const;
    // The calls made before it.
    [[nodiscard]] std::vector<std::string> before_diagnostic() const;
    // The diagnostic's first line, without its line feed.
    [[nodiscard]] std::string first_line() const;
};

enum class Stderr {
    file,         // caught, to be read back
    closed,       // descriptor 2 closed
    broken_pipe,  // a pipe whose reader has gone
};

// The state must be set up (fake::state()) before; runs run_program().
Run run_program(Stderr mode = Stderr::file);

}  // namespace fake
