#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.hpp"

// File-system facilities whose behaviour differs between Windows and POSIX.
// Paths are UTF-8 everywhere; the Windows layer converts at the API calls.
namespace qel::platform {

enum class PathState {
    Present,   // the object is there
    NotFound,  // the object, or a folder on the way to it, is not there
    Unknown,   // the query failed for another reason (access denied, bad name, ...)
};

// Status query without opening the object.
PathState queryPath(const std::string& path);

// Absolute form of a path against the current working directory.
std::optional<std::string> fullPath(const std::string& path);

// Removes a file, or a directory with everything under it. Best effort: what
// cannot be removed stays, and the rest is still removed.
void removeAll(const std::string& path);

// Writes bytes as the whole content of a file: opened write-only, created
// if missing (0666 before the umask on POSIX) or truncated. Returns the count
// written; a failure to open, a short or failed write, or a failed close is
// an error in the system's own wording.
common::Result<std::size_t> writeWholeFile(const std::string& path, std::string_view bytes);

struct PartFile;

// A file created (or truncated) for reading and writing that other processes
// may read while it is open. Each Write is one write call on the file.
class SharedFile {
public:
    static common::Result<SharedFile> createTruncate(const std::string& path);

    SharedFile(SharedFile&& other) noexcept;
    SharedFile& operator=(SharedFile&& other) noexcept;
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;
    ~SharedFile();

    bool write(std::string_view bytes);
    // Closes now; false when the close failed (the data may not have reached
    // the device). Later calls do nothing and return true.
    bool close();

private:
    friend common::Result<PartFile> createTempFileBeside(const std::string& beside);
    explicit SharedFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

using FileTime = std::chrono::system_clock::time_point;

// Last write time of a file, to the file system's own precision; nothing when
// the file, or a folder on the way to it, is not there.
common::Result<std::optional<FileTime>> lastWriteTime(const std::string& path);

// A new file, made exclusively (never an existing one), in the folder of
// `beside` and named after it: "name.<random>.part.ext" keeps the extension.
struct PartFile {
    std::string path;
    SharedFile file;
};
common::Result<PartFile> createTempFileBeside(const std::string& beside);

// Moves from over to, replacing to if it exists, in one step on the same volume.
common::Failure replaceFile(const std::string& from, const std::string& to);

// Adds the execute bits wherever the read bits are (POSIX); nothing on Windows,
// where the extension makes a file executable.
common::Failure makeExecutable(const std::string& path);
// The system temporary folder, without a trailing separator: TMPDIR (or
// "/tmp") on POSIX, the folder GetTempPath reports on Windows.
std::string tempDirectory();

// Removes one file (never a folder); the system's reason when it cannot.
common::Failure removeFile(const std::string& path);

// A new file in the system temporary folder named prefix followed by nine
// random digits, created exclusively for reading and writing, 0600 on POSIX.
// A name already in use is never opened: another is drawn. Closing never
// removes the file.
class TempFile {
public:
    static common::Result<TempFile> create(std::string_view prefix);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();  // closes if still open; a failure at closing is not reported

    const std::string& path() const { return path_; }
    // Writes all the bytes; what was written before a failure stays.
    common::Failure write(std::string_view bytes);
    // Closes now, reporting a failure (which may be the only sign of lost data).
    common::Failure close();

private:
    TempFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    std::intptr_t handle_;
    std::string path_;
};

// The name part after the prefix: nine decimal digits drawn at random.
std::string randomDigits(std::size_t count);

}  // namespace qel::platform
