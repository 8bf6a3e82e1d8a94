/*
 * POSIX versions of InputFile and OutputFile, each holding a file descriptor in handle_ with -1
 * meaning closed. Opening, reading and writing all retry when a signal interrupts the call. Moves
 * pass the descriptor on, so only one object closes it.
 */
#include "platform/fileio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qel::platform {

const char kPathSeparator = '/';

namespace {
int openFile(const std::string& path, int flags) {
    for (;;) {
        // O_CLOEXEC keeps the descriptor from being inherited by spawned programs. The 0644 mode
        // applies only when O_CREAT actually creates the file, and the umask reduces it.
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        // Only EINTR retries; any other failure returns -1 with errno still set for the caller's
        // message.
        if (fd >= 0 || errno != EINTR) return fd;
    }
}
}  // namespace

common::Result<InputFile> InputFile::open(const std::string& path) {
    int fd = openFile(path, O_RDONLY);
    if (fd < 0) return common::fail("open " + path + ": " + std::strerror(errno));
    return InputFile(fd);
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

InputFile::~InputFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::ptrdiff_t InputFile::read(char* buffer, std::size_t size) {
    for (;;) {
        ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        // A signal arriving before any data is read restarts the call. Any other error becomes -1,
        // and 0 means the end of the file.
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : n;
    }
}

common::Result<OutputFile> OutputFile::create(const std::string& path) {
    int fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return common::fail("open " + path + ": " + std::strerror(errno));
    return OutputFile(fd, path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

common::Failure OutputFile::write(std::string_view bytes) {
    const int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return common::Error{"write " + path_ + ": " + std::strerror(errno)};
        // A write returning 0 would loop forever, so it is reported with the EIO text instead.
        if (n == 0) return common::Error{"write " + path_ + ": " + std::strerror(EIO)};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

}  // namespace qel::platform
