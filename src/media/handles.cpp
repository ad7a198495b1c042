// SPDX-License-Identifier: Zlib
#include "media/handles.hpp"

#include <SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "media/picture_size.hpp"
#include "media/sdl_error.hpp"
#include "progress.hpp"

namespace parade {
namespace {

// A descriptor of ours, closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&&) = delete;
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    [[nodiscard]] int get() const noexcept { return fd_; }

private:
    int fd_;
};

std::size_t read_fully_at(int fd, std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t got = 0;
    while (got < into.size()) {
        const ssize_t n = pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// The size the file's header declares. Only a regular file is looked at:
// the bytes of a FIFO or a device, once read here, would be gone for the
// loader, and opening one could wait for ever.
std::optional<PictureSize> declared_size_of(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const FileDescriptor file(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return declared_picture_size(
        [fd = file.get()](std::uint64_t offset, std::span<std::uint8_t> into) { return read_fully_at(fd, offset, into); });
}

}  // namespace

SdlCore::~SdlCore() {
    SDL_Quit();
    note_progress();
}

Subsystem::~Subsystem() {
    SDL_QuitSubSystem(flag_);
    note_progress();
}

Window::~Window() {
    SDL_DestroyWindow(handle_);
    note_progress();
}

Renderer::~Renderer() {
    SDL_DestroyRenderer(handle_);
    note_progress();
}

void TextureRelease::operator()(SDL_Texture* handle) const noexcept {
    SDL_DestroyTexture(handle);
    note_progress();
}

bool EventSource::poll(SDL_Event& event) const noexcept { return SDL_PollEvent(&event) == 1; }

EventSource::~EventSource() {
    if (live_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
    note_progress();
}

ImageSupport::~ImageSupport() {
    if (live_) IMG_Quit();
    note_progress();
}

std::expected<Texture, ErrorValue> TextureLoader::load(std::string_view file_name) const {
    const std::string name(file_name);  // NUL-terminated copy
    // A size the renderer can never take is refused before the decoder,
    // which would allocate it and, past 2 GiB, write outside its rows.
    if (const auto size = declared_size_of(name)) {
        SDL_RendererInfo info{};
        if (SDL_GetRendererInfo(renderer_->get(), &info) != 0) {
            return std::unexpected(ErrorValue{TextValue{sdl_error_text_or_exit()}});
        }
        const TextureLimit limit{static_cast<std::uint32_t>(info.max_texture_width),
                                 static_cast<std::uint32_t>(info.max_texture_height)};
        if (!fits_texture(*size, limit)) {
            return std::unexpected(ErrorValue{TextValue{too_large_text(name, *size, limit)}});
        }
    }
    SDL_Texture* texture = IMG_LoadTexture(renderer_->get(), name.c_str());
    note_progress();
    if (texture == nullptr) return std::unexpected(ErrorValue{TextValue{sdl_error_text_or_exit()}});
    return Texture(texture);
}

}  // namespace parade
