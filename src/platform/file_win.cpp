#include "platform/file.hpp"

#include <algorithm>
#include <vector>

#include "platform/win_util.hpp"

namespace qel::platform {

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
    DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::nullopt;
    std::wstring out(n, L'\0');
    n = ::GetFullPathNameW(wide.c_str(), n, out.data(), nullptr);
    if (n == 0 || n >= out.size()) return std::nullopt;
    out.resize(n);
    return win::narrow(out);
}

namespace {
void removeTree(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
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
            std::vector<std::wstring> names;
            do {
                std::wstring name = found.cFileName;
                if (name != L"." && name != L"..") names.push_back(std::move(name));
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
            for (const auto& name : names) removeTree(path + L"\\" + name);
        }
    }
    ::RemoveDirectoryW(path.c_str());
}
}  // namespace

void removeAll(const std::string& path) { removeTree(win::widen(path)); }

common::Result<std::size_t> writeWholeFile(const std::string& path, std::string_view bytes) {
    HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return common::fail("open " + path + ": " + win::systemMessage(::GetLastError()));
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
        DWORD written = 0;
        const bool ok = ::WriteFile(h, rest.data(), chunk, &written, nullptr);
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

common::Result<SharedFile> SharedFile::createTruncate(const std::string& path) {
    HANDLE h = ::CreateFileW(win::widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return common::fail("open " + path + ": " + win::systemMessage(::GetLastError()));
    return SharedFile(reinterpret_cast<std::intptr_t>(h));
}

SharedFile::SharedFile(SharedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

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

}  // namespace qel::platform
