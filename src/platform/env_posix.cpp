/*
 * Reads an environment variable with std::getenv, returning nothing when the variable is unset.
 */
#include <cstdlib>

#include "platform/env.hpp"

namespace qel::platform {

std::optional<std::string> getEnv(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace qel::platform
