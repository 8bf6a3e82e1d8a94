/*
 * Decodes URL-encoded form bodies and decides when a request carries one. Request::Form first
 * checks MethodHasForm and IsFormContentType, then ParseFormBody splits the body into pairs and
 * unescapes each key and value with UnescapeFormValue.
 */
#include "http/form.hpp"

#include <algorithm>
#include <cctype>

namespace qel::http {

namespace {
// Returns -1 for a character that is not hex, so callers test for a negative value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only blanks and tabs are removed, the whitespace allowed around a media type.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}
}  // namespace

std::optional<std::string> UnescapeFormValue(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Two characters must follow the '%': "%4" or a trailing "%" gives nothing, while
            // "%41" gives "A".
            if (i + 2 >= text.size()) return std::nullopt;
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

FormFields ParseFormBody(std::string_view body) {
    FormFields fields;
    while (!body.empty()) {
        const auto end = body.find_first_of("&;");
        std::string_view pair = body.substr(0, end);
        // Either separator ends a pair; after the last pair the rest becomes empty and the loop
        // stops.
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        // Empty pairs, as in "a=1&&b=2" or from a trailing "&", are skipped.
        if (pair.empty()) continue;
        const auto eq = pair.find('=');
        auto key = UnescapeFormValue(pair.substr(0, eq));
        // A pair without "=", such as "flag", yields that key with an empty value.
        auto value = UnescapeFormValue(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!key || !value) continue;
        // try_emplace does nothing when the key already exists.
        fields.try_emplace(std::move(*key), std::move(*value));
    }
    return fields;
}

bool IsFormContentType(std::string_view contentType) {
    const auto semicolon = contentType.find(';');
    // Parameters after ';' are ignored, so "Application/X-WWW-Form-Urlencoded; charset=utf-8"
    // matches.
    return equalsIgnoreCase(trim(contentType.substr(0, semicolon)), "application/x-www-form-urlencoded");
}

bool MethodHasForm(std::string_view method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

}  // namespace qel::http
