/*
 * Windows implementations of the platform file helpers: path checks, absolute paths, recursive
 * removal, whole-file writing, modification times, uniquely named temporary files and replacing
 * one file with another. Paths arrive as narrow std::string, pass through the win helpers before
 * each wide Windows call, and come back the same way. SharedFile and TempFile each own one HANDLE
 * stored as std::intptr_t, with -1 (the value of INVALID_HANDLE_VALUE) meaning none. Moves hand
 * the handle over and set the source to -1, so exactly one object closes it.
 */
#include "platform/file.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/win_util.hpp"

namespace qel::platform {

// Any successful attribute read means present. Only the three not-found codes map to NotFound, so
// a path that exists but cannot be queried (for example, access denied) yields Unknown rather than
// passing for missing.
PathState queryPath(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (::GetFileAttributesExW(win::widen(path).c_str(), GetFileExInfoStandard, &data))
        return PathState::Present;
    switch (::GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
            return PathState::NotFound;
        default:
            return PathState::Unknown;
    }
}

std::optional<std::string> fullPath(const std::string& path) {
    if (path.empty()) return std::nullopt;
    std::wstring wide = win::widen(path);
    // Called with a zero buffer, it returns the needed length including the terminator, e.g. 12
    // for an 11-character result. The second call returns the length without it (11), so out is
    // resized down below.
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring out(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, out.data(), nullptr);
    // The result depends on the current directory. If the result grew between the two calls, the
    // second return is the larger size needed, which is at least out.size(), and the function
    // gives up instead of retrying.
    if (n == 0 || n >= out.size()) return std::nullopt;
    out.resize(n);
    return win::narrow(out);
}

namespace {
// Deletes a file or a whole folder tree, bottom up. A missing path is a no-op, and each failure is
// ignored, so whatever could not be removed simply stays.
void removeTree(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // Read-only items refuse DeleteFileW and RemoveDirectoryW, so the flag is cleared first.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::DeleteFileW(path.c_str());
        return;
    }
    // A junction or link is removed itself, never followed.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW found{};
        HANDLE search = ::FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            // All names are gathered and the search handle is closed before any recursion. No
            // search stays open over a folder whose entries are being deleted, and deep trees do
            // not pile up open handles.
            std::vector<std::wstring> names;
            do {
                std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") names.push_back(std::move(name));
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
            // Children go first so the folder is empty by the time RemoveDirectoryW runs on it
            // below.
            for (const auto& name : names) removeTree(path + L"\\" + name);
        }
    }
    ::RemoveDirectoryW(path.c_str());
}
}  // namespace

void removeAll(const std::string& path) { removeTree(win::widen(path)); }

// Creates or truncates the file and writes every byte while others may still read or write it. The
// byte count is returned only after the close succeeds, since a failed close is reported as an
// error too.
common::Result<std::size_t> writeWholeFile(const std::string& path, std::string_view bytes) {
    HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return common::fail("open " + path + ": " + win::systemMessage(::GetLastError()));
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // WriteFile takes a DWORD count, so at most 1 GiB (1 << 30) goes per call; a 3 GiB view is
        // written in three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
        DWORD written = 0;
        const bool ok = ::WriteFile(h, rest.data(), chunk, &written, nullptr);
        // A call that succeeds yet writes nothing would loop forever, so it is reported as a short
        // write. The handle is closed before returning in both failure cases.
        if (!ok || written == 0) {
            const std::string reason = ok ? "short write" : win::systemMessage(::GetLastError());
            ::CloseHandle(h);
            return common::fail("write " + path + ": " + reason);
        }
        rest.remove_prefix(written);
    }
    if (!::CloseHandle(h)) return common::fail("close " + path + ": " + win::systemMessage(::GetLastError()));
    return bytes.size();
}

// Opens for reading and writing, creating the file or emptying an existing one, and lets other
// handles read and write it meanwhile.
common::Result<SharedFile> SharedFile::createTruncate(const std::string& path) {
    HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return common::fail("open " + path + ": " + win::systemMessage(::GetLastError()));
    return SharedFile(reinterpret_cast<std::intptr_t>(h));
}

SharedFile::SharedFile(SharedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

// The current handle is closed before other's is taken over. The self check keeps a self-move from
// closing the very handle it would keep.
SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

SharedFile::~SharedFile() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool SharedFile::write(std::string_view bytes) {
    return win::writeAll(reinterpret_cast<HANDLE>(handle_), bytes);
}

// handle_ is reset before CloseHandle, so the destructor never closes it again even when this
// close fails; a second call just returns true.
bool SharedFile::close() {
    if (handle_ == -1) return true;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    handle_ = -1;
    return ::CloseHandle(h) != 0;
}

namespace {
// FILETIME counts 100 ns ticks since 1601-01-01 UTC.
constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000LL;

// "dir\name.ext" -> ("dir\name", ".ext"); a leading dot is no extension.
std::pair<std::string, std::string> splitExtension(const std::string& path) {
    const auto slash = path.find_last_of("/\\:");
    const auto dot = path.find_last_of('.');
    const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot at or before the name's start is not an extension. For "C:\d\.cfg", nameStart and dot
    // are both 5; for "a.b\c", the dot at 1 lies in a folder name before nameStart 4.
    if (dot == std::string::npos || dot <= nameStart) return {path, ""};
    return {path.substr(0, dot), path.substr(dot)};
}
}  // namespace

common::Result<std::optional<FileTime>> lastWriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A missing path gives an empty optional rather than an error; any other failure is an error
    // carrying the system's reason.
    if (!::GetFileAttributesExW(win::widen(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH)
            return std::nullopt;
        return common::fail("GetFileAttributesEx " + path + ": " + win::systemMessage(code));
    }
    // The two 32-bit halves form one 64-bit tick count, and subtracting the offset counts from
    // 1970 instead. duration_cast then converts the 100 ns ticks to FileTime's own duration,
    // truncating toward zero if that unit is coarser.
    const std::int64_t ticks = (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                               data.ftLastWriteTime.dwLowDateTime;
    const std::chrono::duration<std::int64_t, std::ratio<1, 10000000>> since(ticks - kTicksFrom1601To1970);
    return FileTime(std::chrono::duration_cast<FileTime::duration>(since));
}

// The new file sits next to beside, named stem.tag.part.extension with an 8-hex-digit tag, e.g.
// "out.bin" becomes "out.1f3a09c2.part.bin".
common::Result<PartFile> createTempFileBeside(const std::string& beside) {
    static std::atomic<unsigned> counter{0};
    std::random_device seed;
    // The seed mixes the random device with the process id and a per-process counter, so
    // concurrent calls are unlikely to draw the same tags.
    std::mt19937 random(seed() ^ static_cast<unsigned>(::GetCurrentProcessId()) ^ counter.fetch_add(1));
    const auto [stem, extension] = splitExtension(beside);
    std::string lastError;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
        std::string path = stem + "." + tag + ".part" + extension;
        // CREATE_NEW fails when the name exists, so an existing file is never opened or
        // overwritten. While this handle is held, others may only read the file.
        HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return PartFile{std::move(path), SharedFile(reinterpret_cast<std::intptr_t>(h))};
        const DWORD code = ::GetLastError();
        lastError = "open " + path + ": " + win::systemMessage(code);
        // Only a name collision leads to another try, up to 100 tags. Any other error ends the
        // loop, and its message is the one returned.
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
    return common::fail(lastError);
}

common::Failure replaceFile(const std::string& from, const std::string& to) {
    // MOVEFILE_REPLACE_EXISTING lets the move overwrite an existing target. MOVEFILE_WRITE_THROUGH
    // makes the call return only after the move has been flushed to disk.
    if (!::MoveFileExW(win::widen(from).c_str(), win::widen(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return common::Error{"rename " + from + " " + to + ": " + win::systemMessage(::GetLastError())};
    return std::nullopt;
}

// Windows files carry no executable flag, so this always succeeds without touching the file.
common::Failure makeExecutable(const std::string&) { return std::nullopt; }

}  // namespace qel::platform

namespace qel::platform {

namespace {
constexpr std::size_t kTempDigits = 9;
// Marks a TempFile that holds no handle; it equals the integer value of INVALID_HANDLE_VALUE.
constexpr std::intptr_t kClosed = -1;
}  // namespace

std::string tempDirectory() {
    // The first call returns the size needed including the terminator, and one more slot is
    // reserved. The second call returns the length without the terminator; if that still does not
    // fit, the result becomes empty.
    std::wstring path(::GetTempPathW(0, nullptr) + 1, L'\0');
    const DWORD n = ::GetTempPathW(static_cast<DWORD>(path.size()), path.data());
    path.resize(n < path.size() ? n : 0);
    // The trailing backslash is dropped, so callers such as TempFile::create add their own
    // separator.
    if (!path.empty() && path.back() == L'\\') path.pop_back();
    return win::narrow(path);
}

// Deletes a single file only; unlike removeAll, a missing file is reported as an error.
common::Failure removeFile(const std::string& path) {
    if (!::DeleteFileW(win::widen(path).c_str()))
        return common::Error{"remove " + path + ": " + win::systemMessage(::GetLastError())};
    return std::nullopt;
}

// Windows has no permission bits: the file lies in the user's own temporary
// folder and is shared for reading only while it is being written.
common::Result<TempFile> TempFile::create(std::string_view prefix) {
    const std::string dir = tempDirectory();
    // Loops until a free name turns up: each collision draws a new suffix, and any other error
    // fails at once. Unlike createTempFileBeside, there is no limit on attempts.
    for (;;) {
        std::string path = dir + "\\" + std::string(prefix) + randomDigits(kTempDigits);
        HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return TempFile(reinterpret_cast<std::intptr_t>(h), std::move(path));
        const DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            return common::fail("open " + path + ": " + win::systemMessage(code));
    }
}

TempFile::TempFile(TempFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = kClosed;
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = other.handle_;
        path_ = std::move(other.path_);
        other.handle_ = kClosed;
    }
    return *this;
}

TempFile::~TempFile() {
    if (handle_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Uses the same 1 GiB chunking as writeWholeFile but keeps the handle open. Bytes written before a
// failure remain in the file.
common::Failure TempFile::write(std::string_view bytes) {
    if (handle_ == kClosed) return common::Error{"write " + path_ + ": file already closed"};
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        const bool ok = ::WriteFile(h, bytes.data(), chunk, &written, nullptr);
        if (!ok || written == 0)
            return common::Error{"write " + path_ + ": " +
                                 (ok ? std::string("short write") : win::systemMessage(::GetLastError()))};
        bytes.remove_prefix(written);
    }
    return std::nullopt;
}

common::Failure TempFile::close() {
    // Closing twice is allowed: the second call sees kClosed and succeeds. handle_ is cleared
    // before CloseHandle, so the destructor never retries a failed close.
    if (handle_ == kClosed) return std::nullopt;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    handle_ = kClosed;
    if (!::CloseHandle(h)) return common::Error{"close " + path_ + ": " + win::systemMessage(::GetLastError())};
    return std::nullopt;
}

}  // namespace qel::platform
