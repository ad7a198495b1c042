// SPDX-License-Identifier: Zlib
#include "in_process.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "program.hpp"

namespace sdl_double {
namespace {

// Points `fd` at a fresh file for the lifetime of the object. The file is
// unlinked at once, so that nothing is left behind however the test ends
// (a death test's child never runs the destructor).
class Capture {
public:
    // Keeps a duplicate of what fd led to before anything is replaced, so restore() can put it
    // back; saved_ is declared after fd_ and is filled in that order.
    explicit Capture(int fd) : fd_(fd), saved_(dup(fd)) {
        const char* folder = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. mkstemp writes the real name over
        // the six X's, which is why the string must be writable and why unlink below sees the
        // actual file.
        std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                           "/parade-capture-XXXXXX";
        file_ = mkstemp(name.data());
        if (file_ >= 0) unlink(name.c_str());
        dup2(file_, fd_);
    }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    ~Capture() {
        restore();
        if (file_ >= 0) close(file_);
    }
    std::string finish() {
        restore();
        std::string text;
        char buffer[4096];
        // pread takes its own offset, so reading starts at 0 wherever the writes left the file
        // position. A file of 5000 bytes is read as 4096, then 904, and the 0 after that ends the
        // loop.
        for (off_t at = 0;;) {
            const ssize_t n = pread(file_, buffer, sizeof buffer, at);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
            at += n;
        }
        return text;
    }

private:
    // Runs from both finish() and the destructor; saved_ at -1 marks the work as done, so the
    // second call does nothing.
    void restore() {
        if (saved_ < 0) return;
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }
    int fd_;
    int saved_;
    int file_ = -1;
};

// The calls on one side of the diagnostic, SDL_GetError left out.
Calls calls_around_diagnostic(const std::vector<Call>& calls, bool after) {
    Calls out;
    for (const auto& c : calls) {
        // A size above 0 means the diagnostic has begun; 0 and the -1 of a closed descriptor both
        // count as before. Sizes 0, 0, 57 put two calls before and one after.
        if ((c.stderr_bytes > 0) == after && c.text != "SDL_GetError()") out.push_back(c.text);
    }
    return out;
}

}  // namespace

void fail(const std::string& function, std::string error_text, int nth) {
    state().failures[function] = Failure{nth, std::move(error_text)};
}

int count_calls(const Calls& calls, std::string_view prefix) {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.starts_with(prefix); }));
}

Calls Run::after_diagnostic() const { return calls_around_diagnostic(calls, true); }

Calls Run::before_diagnostic() const { return calls_around_diagnostic(calls, false); }

// Without a line feed, find gives npos and the whole text is returned.
std::string Run::first_line() const { return err.substr(0, err.find('\n')); }

Run run_program(Stderr mode) {
    Run run;
    {
        // Text still buffered from before the run would otherwise be flushed into the capture
        // files.
        std::fflush(stdout);
        std::fflush(stderr);
        Capture out(STDOUT_FILENO);
        Capture err(STDERR_FILENO);
        // Comes after the capture has saved the original descriptor, so finish() can still bring
        // it back.
        if (mode == Stderr::closed) close(STDERR_FILENO);
        if (mode == Stderr::broken_pipe) {
            int ends[2];
            if (pipe(ends) == 0) {
                close(ends[0]);
                dup2(ends[1], STDERR_FILENO);
                close(ends[1]);
            }
        }
        run.status = parade::run_program();
        std::array<char, 4096> target{};
        // Must be read before err.finish() points descriptor 2 back at its original target.
        // readlink adds no terminator, so the length bounds the text.
        const ssize_t length = readlink("/proc/self/fd/2", target.data(), target.size() - 1);
        if (length > 0) run.stderr_target.assign(target.data(), static_cast<std::size_t>(length));
        // The buffered output has to reach the file while descriptor 1 still leads there.
        std::fflush(stdout);
        run.err = err.finish();
        run.out = out.finish();
    }
    run.calls = state().calls;
    return run;
}

Folder::Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/parade-double-XXXXXX";
    if (mkdtemp(name.data()) == nullptr) std::abort();
    path_ = name;
}

// What the test put in it, one level deep, then the folder.
Folder::~Folder() {
    if (DIR* dir = opendir(path_.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(path_.c_str());
}

void run_uncaught() {
    // The key is a prefix, so it matches the destruction of a texture, a renderer or a window
    // alike.
    state().hooks["SDL_Destroy"] = [] { std::_Exit(1); };
    std::_Exit(parade::run_program());
}

}  // namespace sdl_double
