#include "platform/file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qel::platform {

PathState queryPath(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return PathState::Present;
    // ENOTDIR: a component on the way is a file, the POSIX form of "path not found".
    if (errno == ENOENT || errno == ENOTDIR) return PathState::NotFound;
    return PathState::Unknown;
}

std::optional<std::string> fullPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    if (path.front() == '/') return path;
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return std::nullopt;
        cwd.resize(cwd.size() * 2);
    }
    std::string base(cwd.data());
    if (base.empty() || base.back() != '/') base += '/';
    return base + path;
}

void removeAll(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = ::opendir(path.c_str())) {
            std::vector<std::string> names;
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(std::move(name));
            }
            ::closedir(dir);
            for (const auto& name : names) removeAll(path + "/" + name);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

common::Result<std::size_t> writeWholeFile(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return common::fail("open " + path + ": " + std::strerror(errno));
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string reason = n < 0 ? std::strerror(errno) : "short write";
            ::close(fd);
            return common::fail("write " + path + ": " + reason);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // A close error can be the only sign that the data never reached the device.
    if (::close(fd) != 0) return common::fail("close " + path + ": " + std::strerror(errno));
    return bytes.size();
}

common::Result<SharedFile> SharedFile::createTruncate(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return common::fail("open " + path + ": " + std::strerror(errno));
    return SharedFile(fd);
}

SharedFile::SharedFile(SharedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

SharedFile::~SharedFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool SharedFile::write(std::string_view bytes) {
    const int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace qel::platform

namespace qel::platform {

namespace {
constexpr std::size_t kTempDigits = 9;
}

std::string tempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

common::Failure removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return common::Error{"remove " + path + ": " + std::strerror(errno)};
    return std::nullopt;
}

common::Result<TempFile> TempFile::create(std::string_view prefix) {
    const std::string dir = tempDirectory();
    for (;;) {
        std::string path = dir + "/" + std::string(prefix) + randomDigits(kTempDigits);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return TempFile(fd, std::move(path));
        if (errno != EEXIST) return common::fail("open " + path + ": " + std::strerror(errno));
    }
}

TempFile::TempFile(TempFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = -1;
    }
    return *this;
}

TempFile::~TempFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

common::Failure TempFile::write(std::string_view bytes) {
    if (handle_ < 0) return common::Error{"write " + path_ + ": file already closed"};
    const int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return common::Error{"write " + path_ + ": " + (n < 0 ? std::strerror(errno) : "short write")};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

common::Failure TempFile::close() {
    if (handle_ < 0) return std::nullopt;
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    if (::close(fd) != 0) return common::Error{"close " + path_ + ": " + std::strerror(errno)};
    return std::nullopt;
}

}  // namespace qel::platform
