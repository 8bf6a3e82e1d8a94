/*
 * Implements the platform file layer with POSIX calls. Failures become a PathState, an empty
 * result, or an Error that holds the call, the path and the strerror text. SharedFile and TempFile
 * each own one descriptor in handle_, where -1 means closed; a move hands the descriptor over and
 * leaves -1 behind, so only one object closes it. The temporary-file makers draw random names and
 * open with O_EXCL, retrying on EEXIST, so an existing file is never reused. Each open call here
 * uses O_CLOEXEC, so a started process does not inherit these descriptors.
 */
#include "platform/file.hpp"

#include "platform/posix_util.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace qel::platform {

PathState queryPath(const std::string& path) {
    struct stat st {};
    // lstat does not follow a final symbolic link, so a link whose target is gone still counts as
    // Present.
    if (::lstat(path.c_str(), &st) == 0) return PathState::Present;
    // ENOTDIR: a component on the way is a file, the POSIX form of "path not found".
    if (errno == ENOENT || errno == ENOTDIR) return PathState::NotFound;
    // For example, EACCES on a folder on the way.
    return PathState::Unknown;
}

std::optional<std::string> fullPath(const std::string& path) {
    // An empty path gives nothing rather than the bare working directory.
    if (path.empty()) return std::nullopt;
    // An absolute path comes back unchanged and is not normalised: "/a/../b" stays as it is.
    if (path.front() == '/') return path;
    std::vector<char> cwd(4096);
    // getcwd fails with ERANGE while the buffer is short; the buffer doubles (4096, 8192, ...)
    // until the path fits, and any other errno gives nothing.
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
        if (errno != ERANGE) return std::nullopt;
        cwd.resize(cwd.size() * 2);
    }
    std::string base(cwd.data());
    // "x" in "/home/u" gives "/home/u/x"; a working directory of "/" gets no second slash.
    if (base.empty() || base.back() != '/') base += '/';
    return base + path;
}

void removeAll(const std::string& path) {
    struct stat st {};
    // A path lstat cannot reach, such as a missing one, is left alone without a report.
    if (::lstat(path.c_str(), &st) != 0) return;
    // Because lstat is used, a symbolic link to a directory is unlinked as a link and its target
    // is never entered.
    if (S_ISDIR(st.st_mode)) {
        if (DIR* dir = ::opendir(path.c_str())) {
            // The names are collected and the stream is closed before recursing, so at most one
            // directory stream is open at any depth.
            std::vector<std::string> names;
            while (dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(std::move(name));
            }
            ::closedir(dir);
            // Unlink and rmdir failures are ignored, so a folder that keeps a leftover entry
            // simply stays.
            for (const auto& name : names) removeAll(path + "/" + name);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

common::Result<std::size_t> writeWholeFile(const std::string& path, std::string_view bytes) {
    // 0666 applies only when the file is created; an existing file keeps its mode and loses its
    // content.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return common::fail("open " + path + ": " + std::strerror(errno));
    std::string_view rest = bytes;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure ("short write") so the loop cannot spin; the
        // descriptor is closed before returning.
        if (n <= 0) {
            const std::string reason = n < 0 ? std::strerror(errno) : "short write";
            ::close(fd);
            return common::fail("write " + path + ": " + reason);
        }
        // A partial write advances past what was taken, and the rest is written on the next turn.
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // A close error can be the only sign that the data never reached the device.
    if (::close(fd) != 0) return common::fail("close " + path + ": " + std::strerror(errno));
    return bytes.size();
}

common::Result<SharedFile> SharedFile::createTruncate(const std::string& path) {
    // A new file gets 0644, so other users may read it while it is being written.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return common::fail("open " + path + ": " + std::strerror(errno));
    return SharedFile(fd);
}

// The source is left at -1, so its destructor and close do nothing.
SharedFile::SharedFile(SharedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
    if (this != &other) {
        // The descriptor already held is closed first; a failure of that close is not reported.
        if (handle_ >= 0) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

SharedFile::~SharedFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool SharedFile::write(std::string_view bytes) { return posix::writeAll(static_cast<int>(handle_), bytes); }

bool SharedFile::close() {
    if (handle_ < 0) return true;
    const int fd = static_cast<int>(handle_);
    // handle_ is cleared before closing, so a failed close is never repeated and a second call
    // returns true.
    handle_ = -1;
    return ::close(fd) == 0;
}

common::Result<std::optional<FileTime>> lastWriteTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        return common::fail("stat " + path + ": " + std::strerror(errno));
    }
    // A modification time of 1.5 s becomes seconds(1) + nanoseconds(500000000), then is cast to
    // the clock's duration, which may drop finer digits.
    const auto since = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return FileTime(std::chrono::duration_cast<FileTime::duration>(since));
}

namespace {
// "dir/name.ext" -> ("dir/name", ".ext"); a leading dot is no extension.
std::pair<std::string, std::string> splitExtension(const std::string& path) {
    // "out/r.pdf" gives ("out/r", ".pdf"); ".profile" has its dot at nameStart 0, and in "a.b/c"
    // the dot lies before nameStart 4, so neither has an extension.
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= nameStart) return {path, ""};
    return {path.substr(0, dot), path.substr(dot)};
}
}  // namespace

common::Result<PartFile> createTempFileBeside(const std::string& beside) {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    // The seed mixes random_device, the process id and a process-wide counter, so calls made at
    // the same moment start different sequences.
    std::mt19937 random(seed() ^ static_cast<unsigned>(::getpid()) ^ counter.fetch_add(1));
    const auto [stem, extension] = splitExtension(beside);
    std::string lastError;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[16];
        // Eight lowercase hex digits: "out/r.pdf" becomes "out/r.1a2b3c4d.part.pdf".
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
        std::string path = stem + "." + tag + ".part" + extension;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) return PartFile{std::move(path), SharedFile(fd)};
        lastError = "open " + path + ": " + std::strerror(errno);
        // Only a name clash retries, for up to 100 names; any other error stops at once, and its
        // text is returned.
        if (errno != EEXIST) break;
    }
    return common::fail(lastError);
}

common::Failure replaceFile(const std::string& from, const std::string& to) {
    // rename replaces the target in one step; across file systems it fails (EXDEV) and the error
    // is returned.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return common::Error{"rename " + from + " " + to + ": " + std::strerror(errno)};
    return std::nullopt;
}

common::Failure makeExecutable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return common::Error{"stat " + path + ": " + std::strerror(errno)};
    // Read bits shifted right by two become execute bits: 0644 keeps 0444, which shifts to 0111,
    // giving 0755. The mask 07777 keeps the setuid, setgid and sticky bits and drops the file-type
    // bits.
    const mode_t mode = (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2);
    if (::chmod(path.c_str(), mode) != 0) return common::Error{"chmod " + path + ": " + std::strerror(errno)};
    return std::nullopt;
}

}  // namespace qel::platform

namespace qel::platform {

namespace {
constexpr std::size_t kTempDigits = 9;
}

std::string tempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    // An unset or empty TMPDIR gives "/tmp".
    std::string path = dir && *dir ? dir : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Trailing slashes are stripped but a lone "/" is kept: "/var/tmp//" gives "/var/tmp".
    return path;
}

common::Failure removeFile(const std::string& path) {
    // unlink refuses directories, which keeps this function to files.
    if (::unlink(path.c_str()) != 0) return common::Error{"remove " + path + ": " + std::strerror(errno)};
    return std::nullopt;
}

common::Result<TempFile> TempFile::create(std::string_view prefix) {
    const std::string dir = tempDirectory();
    // Loops until a free name is found or an error other than EEXIST occurs; there is no attempt
    // limit.
    for (;;) {
        std::string path = dir + "/" + std::string(prefix) + randomDigits(kTempDigits);
        // 0600 leaves the file readable and writable by its owner only.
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
        // The descriptor already held is closed first, with no report on failure.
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
    // A write after close returns an error instead of touching a stale descriptor number.
    if (handle_ < 0) return common::Error{"write " + path_ + ": file already closed"};
    const int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write is a failure so the loop cannot spin; bytes written before it stay in
        // the file.
        if (n <= 0) return common::Error{"write " + path_ + ": " + (n < 0 ? std::strerror(errno) : "short write")};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

common::Failure TempFile::close() {
    if (handle_ < 0) return std::nullopt;
    const int fd = static_cast<int>(handle_);
    // handle_ is cleared before closing, so neither a later close nor the destructor closes the
    // number again.
    handle_ = -1;
    if (::close(fd) != 0) return common::Error{"close " + path_ + ": " + std::strerror(errno)};
    return std::nullopt;
}

}  // namespace qel::platform
