/*
 * Windows versions of InputFile and OutputFile, holding a HANDLE cast to std::intptr_t in handle_,
 * with kClosed marking none. Each read or write call moves at most kMaxChunk bytes. Moves set the
 * source to kClosed, so only one object closes the handle.
 */
#include "platform/fileio.hpp"

#include <algorithm>

#include "platform/win_util.hpp"

namespace qel::platform {

const char kPathSeparator = '\\';

namespace {
constexpr DWORD kMaxChunk = 1u << 30;  // one WriteFile/ReadFile call takes a DWORD count

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
// Having the same value as INVALID_HANDLE_VALUE makes a moved-from object look like one holding no
// handle.
constexpr std::intptr_t kClosed = -1;  // INVALID_HANDLE_VALUE
}  // namespace

common::Result<InputFile> InputFile::open(const std::string& path) {
    // Sharing read, write and delete lets other processes change, rename or delete the file while
    // it is being read. OPEN_EXISTING makes a missing file an error.
    HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return common::fail("open " + path + ": " + win::systemMessage(::GetLastError()));
    return InputFile(reinterpret_cast<std::intptr_t>(h));
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != kClosed) ::CloseHandle(handleOf(handle_));
        handle_ = other.handle_;
        other.handle_ = kClosed;
    }
    return *this;
}

InputFile::~InputFile() {
    if (handle_ != kClosed) ::CloseHandle(handleOf(handle_));
}

// Reads at most one 1 GiB chunk, so a larger request can return fewer bytes and the caller reads
// again. ReadFile reports 0 bytes at the end of the file.
std::ptrdiff_t InputFile::read(char* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, kMaxChunk));
    if (!::ReadFile(handleOf(handle_), buffer, want, &got, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
}

common::Result<OutputFile> OutputFile::create(const std::string& path) {
    // CREATE_ALWAYS empties an existing file. Others may read it while it is open but not write to
    // it.
    HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return common::fail("open " + path + ": " + win::systemMessage(::GetLastError()));
    return OutputFile(reinterpret_cast<std::intptr_t>(h), path);
}

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = kClosed;
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != kClosed) ::CloseHandle(handleOf(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = kClosed;
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (handle_ != kClosed) ::CloseHandle(handleOf(handle_));
}

common::Failure OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxChunk));
        if (!::WriteFile(handleOf(handle_), bytes.data(), want, &written, nullptr))
            return common::Error{"write " + path_ + ": " + win::systemMessage(::GetLastError())};
        // A successful call that writes nothing would loop forever, so it fails with the
        // write-fault message.
        if (written == 0) return common::Error{"write " + path_ + ": " + win::systemMessage(ERROR_WRITE_FAULT)};
        bytes.remove_prefix(written);
    }
    return std::nullopt;
}

}  // namespace qel::platform
