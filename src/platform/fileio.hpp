#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"

// Plain files read or written through a handle. Failures carry the system's
// own reason and name the path.
namespace qel::platform {

// The separator the system puts between the parts of a path.
extern const char kPathSeparator;

// A file opened for reading only; others may read or write it meanwhile.
class InputFile {
public:
    static common::Result<InputFile> open(const std::string& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();  // closes; a failure at closing is not reported

    // Up to size bytes: the count read, 0 at the end of the file, -1 on failure.
    std::ptrdiff_t read(char* buffer, std::size_t size);

private:
    explicit InputFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

// A file created, or emptied when it exists, for writing. Folders on the way
// are never created.
class OutputFile {
public:
    static common::Result<OutputFile> create(const std::string& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // closes; a failure at closing is not reported

    // Writes all the bytes unchanged; what was written before a failure stays.
    common::Failure write(std::string_view bytes);

private:
    OutputFile(std::intptr_t handle, std::string path) : handle_(handle), path_(std::move(path)) {}
    std::intptr_t handle_;
    std::string path_;
};

}  // namespace qel::platform
