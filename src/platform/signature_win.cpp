/*
 * Checks a file's Authenticode signature with WinVerifyTrust, showing no UI and skipping
 * revocation checks. The first call verifies and leaves state in data; the second, with the close
 * action, frees that state and runs whatever the first returned. Only ERROR_SUCCESS passes; any
 * other status becomes an error carrying the system's text for it.
 */
#include "platform/signature.hpp"

#include "platform/win_util.hpp"

// After windows.h.
#include <softpub.h>
#include <wintrust.h>

namespace qel::platform {

common::Failure verifySignature(const std::string& path) {
    std::wstring wide = win::widen(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = wide.c_str();

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_SAFER_FLAG;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (status == ERROR_SUCCESS) return std::nullopt;
    return common::Error{"verify " + path + ": " + win::systemMessage(static_cast<DWORD>(status))};
}

}  // namespace qel::platform
