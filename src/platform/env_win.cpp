#include "platform/env.hpp"
#include "platform/win_util.hpp"

namespace qel::platform {

// The wide API: the name is matched without regard to case and the value
// arrives in full, whatever the console code page.
std::optional<std::string> getEnv(std::string_view name) {
    const std::wstring wide = win::widen(name);
    if (wide.find(L'=') != std::wstring::npos) return std::nullopt;
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < value.size()) {
            value.resize(n);
            return win::narrow(value);
        }
        value.resize(n);  // n counts the terminating NUL when the buffer is short
    }
}

}  // namespace qel::platform
