/*
 * Refuses every file on POSIX: verifySignature always fails with a message naming the path.
 */
#include "platform/signature.hpp"

namespace qel::platform {

namespace {
constexpr std::string_view kNoSignatureCheck = "no signature check is available on this platform";
}

common::Failure verifySignature(const std::string& path) {
    return common::Error{"verify " + path + ": " + std::string(kNoSignatureCheck)};
}

}  // namespace qel::platform
