/*
 * Runs the program inside the test process with descriptors 1 and 2 pointed at temporary files,
 * then gathers its status, output and the double's call log. The standard error byte count stored
 * with each call splits that log into before and after the diagnostic.
 */
#include "harness.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "program.hpp"

namespace fake {
namespace {

// Points `fd` at a fresh file for the lifetime of the object.
class Capture {
public:
    explicit Capture(int fd) : fd_(fd), saved_(dup(fd)) {
        char name[] = "/tmp/parade-capture-XXXXXX";
        const int file = mkstemp(name);
        path_ = name;
        dup2(file, fd_);
        close(file);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() {
        // Does nothing after finish(), since saved_ is then -1.
        restore();
        unlink(path_.c_str());
    }
    std::string finish() {
        restore();
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    void restore() {
        if (saved_ < 0) return;
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }
    int fd_;
    int saved_;
    std::string path_;
};

}  // namespace

std::vector<std::string> Run::after_diagnostic() const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        if (c.stderr_bytes > 0 && c.text != "SDL_GetError()") out.push_back(c.text);
    }
    return out;
}

std::vector<std::string> Run::before_diagnostic() const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
        if (c.stderr_bytes == 0 && c.text != "SDL_GetError()") out.push_back(c.text);
    }
    return out;
}

// Without a line feed, find gives npos and the whole text is returned.
std::string Run::first_line() const { return err.substr(0, err.find('\n')); }

Run run_program(Stderr mode) {
    Run run;
    {
        // Text still buffered from earlier would otherwise land in the capture files.
        std::fflush(stdout);
        std::fflush(stderr);
        Capture out(STDOUT_FILENO);
        Capture err(STDERR_FILENO);
        if (mode == Stderr::closed) close(STDERR_FILENO);
        if (mode == Stderr::broken_pipe) {
            int ends[2];
            if (pipe(ends) == 0) {
                // With no reader left, writes to the pipe fail with EPIPE, or raise SIGPIPE where
                // that is not ignored.
                close(ends[0]);
                dup2(ends[1], STDERR_FILENO);
                close(ends[1]);
            }
        }
        run.status = parade::run_program();
        // Must come before finish(), which points descriptor 1 back at the original output.
        std::fflush(stdout);
        run.err = err.finish();
        run.out = out.finish();
    }
    run.calls = state().calls;
    return run;
}

}  // namespace fake
