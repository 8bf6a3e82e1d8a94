/*
 * Normalises a request path by splitting it on '/', resolving "." and ".." against a stack of
 * segments, and joining what remains.
 */
#include "http/path.hpp"

#include <vector>

namespace qel::http {

std::string CleanPath(std::string_view path) {
    if (path.empty()) return "/";
    std::vector<std::string_view> segments;
    std::size_t pos = 0;
    // The <= also visits the empty segment after a trailing slash; next + 1 then passes the end
    // and stops the loop.
    while (pos <= path.size()) {
        std::size_t next = path.find('/', pos);
        if (next == std::string_view::npos) next = path.size();
        std::string_view segment = path.substr(pos, next - pos);
        if (segment == "..") {
            // A ".." at the root is dropped, so "/../a" becomes "/a".
            if (!segments.empty()) segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        pos = next + 1;
    }
    std::string out;
    for (auto segment : segments) {
        out += '/';
        out += segment;
    }
    if (out.empty()) return "/";
    // "/a/./b/../c/" keeps a and c and gives "/a/c/".
    if (path.back() == '/') out += '/';
    return out;
}

}  // namespace qel::http
