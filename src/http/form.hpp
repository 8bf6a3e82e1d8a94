#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qel::http {

// Largest request body that is decoded as a form; a longer one gives no fields.
inline constexpr std::size_t kMaxFormBody = 10 * 1024 * 1024;

using FormFields = std::map<std::string, std::string, std::less<>>;

// Decodes "%XX" escapes, "+" as a blank. Nothing when an escape is malformed.
std::optional<std::string> UnescapeFormValue(std::string_view text);

// key=value pairs separated by "&" or ";". The first value of a key wins; a
// pair with a malformed escape is skipped.
FormFields ParseFormBody(std::string_view body);

// Whether a Content-Type names a URL-encoded form (any letter case, any parameters).
bool IsFormContentType(std::string_view contentType);

// Whether a request with this method carries form fields in its body.
bool MethodHasForm(std::string_view method);

}  // namespace qel::http
