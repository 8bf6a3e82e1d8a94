#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qel::platform {

// A variable of the process's environment; nothing when it is unset. Windows
// matches the name in any letter case, POSIX exactly.
std::optional<std::string> getEnv(std::string_view name);

// Replaces each "$NAME" (letters, digits, "_") and "${NAME}" by the
// variable's value; an unset variable gives empty text. A "$" that starts
// neither form, or a "${" without its "}", stays as it is.
std::string expandEnv(std::string_view text);
std::string expandEnv(std::string_view text,
                      const std::function<std::optional<std::string>(std::string_view)>& lookup);

}  // namespace qel::platform
