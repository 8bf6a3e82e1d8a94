#pragma once

#include <string>
#include <string_view>

namespace qel::http {

// The canonical form of a request path: one slash between segments, no "."
// or ".." segments, a leading slash, and a trailing slash kept when present.
std::string CleanPath(std::string_view path);

}  // namespace qel::http
