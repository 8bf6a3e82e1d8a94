#pragma once

#include <string>

#include "common/error.hpp"

namespace qel::platform {

// Whether the file carries a valid Authenticode signature that the system
// trusts (Windows: WinVerifyTrust). The POSIX systems have no such standard
// check, so there every file is refused.
common::Failure verifySignature(const std::string& path);

}  // namespace qel::platform
