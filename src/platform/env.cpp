/*
 * Expands "$NAME" and "${NAME}" references in one left-to-right pass. The text between references
 * is copied unchanged. Each name is resolved by the lookup function, which is getEnv unless the
 * caller gives another.
 */
#include "platform/env.hpp"

namespace qel::platform {

namespace {
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

std::string expandEnv(std::string_view text) { return expandEnv(text, getEnv); }

std::string expandEnv(std::string_view text,
                      const std::function<std::optional<std::string>(std::string_view)>& lookup) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t dollar = text.find('$', pos);
        // When no "$" is left, dollar is npos and substr copies the rest of the text.
        out.append(text.substr(pos, dollar - pos));
        if (dollar == std::string_view::npos) break;
        std::string_view name;
        std::size_t next = dollar + 1;
        // The braced form takes everything up to the first "}", so "${A B}" looks up "A B";
        // without a "}" the name stays empty.
        if (next < text.size() && text[next] == '{') {
            const std::size_t close = text.find('}', next);
            if (close != std::string_view::npos) {
                name = text.substr(next + 1, close - next - 1);
                next = close + 1;
            }
        } else {
            std::size_t end = next;
            while (end < text.size() && isNameChar(text[end])) ++end;
            name = text.substr(next, end - next);
            next = end;
        }
        // "cost $ 5", "$-x" and "${}" keep their "$"; scanning resumes just after it, so the "{}"
        // is copied as text.
        if (name.empty()) {  // not a reference: the "$" stands for itself
            out.push_back('$');
            pos = dollar + 1;
            continue;
        }
        // "a$HOME/b" with HOME unset gives "a/b".
        out.append(lookup(name).value_or(std::string()));
        pos = next;
    }
    return out;
}

}  // namespace qel::platform
