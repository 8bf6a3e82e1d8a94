#include "platform/console.hpp"

#include "platform/win_util.hpp"

#include <shellapi.h>

namespace qel::platform {

// The narrow argv of the C runtime is in the ANSI code page; the wide command
// line keeps every character.
std::vector<std::string> commandLine(int argc, char** argv) {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(win::narrow(words[i]));
    ::LocalFree(words);
    return out;
}

std::ptrdiff_t readStdin(char* buffer, std::size_t size) {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;
    DWORD got = 0;
    if (!::ReadFile(in, buffer, static_cast<DWORD>(size), &got, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<std::ptrdiff_t>(got);
}

namespace {
bool writeAll(DWORD which, std::string_view bytes) {
    HANDLE out = ::GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    return win::writeAll(out, bytes);
}
}  // namespace

bool writeStdout(std::string_view bytes) { return writeAll(STD_OUTPUT_HANDLE, bytes); }
bool writeStderr(std::string_view bytes) { return writeAll(STD_ERROR_HANDLE, bytes); }

void ignoreBrokenPipes() {}  // Windows reports broken pipes as errors already

}  // namespace qel::platform
