#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

struct TempFile;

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
    friend common::Result<TempFile> createTempFileBeside(const std::string& beside);
    explicit SharedFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

using FileTime = std::chrono::system_clock::time_point;

// Last write time of a file, to the file system's own precision; nothing when
// the file, or a folder on the way to it, is not there.
common::Result<std::optional<FileTime>> lastWriteTime(const std::string& path);

// A new file, made exclusively (never an existing one), in the folder of
// `beside` and named after it: "name.<random>.part.ext" keeps the extension.
struct TempFile {
    std::string path;
    SharedFile file;
};
common::Result<TempFile> createTempFileBeside(const std::string& beside);

// Moves from over to, replacing to if it exists, in one step on the same volume.
common::Failure replaceFile(const std::string& from, const std::string& to);

// Adds the execute bits wherever the read bits are (POSIX); nothing on Windows,
// where the extension makes a file executable.
common::Failure makeExecutable(const std::string& path);

}  // namespace qel::platform
