/*
 * Expands ${NAME} and ${NAME:-fallback} references with environment variable values and copies the
 * rest of the text unchanged. An unset or empty variable gives the fallback, or nothing when there
 * is none. A "${" with no later "}" is copied as it stands, together with everything after it.
 */
#include <cstdlib>

#include "config/builtin.hpp"

namespace qel::config {

std::string ExpandTwinValue(std::string_view text) {
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto open = text.find("${", pos);
        const auto close = open == std::string_view::npos ? open : text.find('}', open);
        if (close == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        std::string_view reference = text.substr(open + 2, close - open - 2);
        std::string_view fallback;
        // Only the first ":-" splits the reference, so "${A:-b:-c}" with A unset gives "b:-c".
        if (auto dash = reference.find(":-"); dash != std::string_view::npos) {
            fallback = reference.substr(dash + 2);
            reference = reference.substr(0, dash);
        }
        const char* value = std::getenv(std::string(reference).c_str());
        out.append(value && *value ? std::string_view(value) : fallback);
        pos = close + 1;
    }
    return out;
}

}  // namespace qel::config
