#include "hosts/hosts.hpp"

#include "http/client.hpp"

namespace qel::hosts {

namespace {
std::string replaceFirst(std::string text, std::string_view placeholder, std::string_view value) {
    if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}
}  // namespace

common::Failure Hosts::haveVersion(std::string_view code) const {
    if (table_.contains(code)) return std::nullopt;
    return common::Error{replaceFirst(std::string(kInvalidVersion), "%s", code)};
}

common::Result<std::reference_wrapper<const std::vector<std::string>>> Hosts::List(std::string_view code) const {
    if (auto failure = haveVersion(code)) return std::unexpected(*failure);
    return std::cref(table_.find(code)->second);
}

common::Result<std::string> Hosts::FindFirstResponsive(std::string_view code) const {
    auto list = List(code);
    if (!list) return std::unexpected(list.error());
    // Each probe ends before the next; the reasons of the failed ones are dropped.
    for (const auto& host : list->get())
        if (!probe(host)) return host;
    return common::fail(std::string(kNoHostReachable));
}

common::Failure Hosts::probe(std::string_view host) {
    const std::string url = "http://" + std::string(host) + "/";
    http::SkipBody sink;  // only the status counts; the body is never read
    auto response = http::Get(url, sink);
    if (!response) return response.error();
    if (response->status == 200) return std::nullopt;
    // The number goes in first, so a "%d" inside the URL stays as it is.
    std::string text = replaceFirst(std::string(kHostStatus), "%d", std::to_string(response->status));
    return common::Error{replaceFirst(std::move(text), "%s", url)};
}

}  // namespace qel::hosts
