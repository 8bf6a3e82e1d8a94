#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace qel::hosts {

// Version code ("fisc", "nfis", "test") to its back-end hosts in probe order.
// Host names are bare URL host parts (a port is allowed, nothing else).
using VersionTable = std::map<std::string, std::vector<std::string>, std::less<>>;

inline constexpr std::string_view kInvalidVersion = "il codice di versione '%s' non è valido";
inline constexpr std::string_view kNoHostReachable = "nessun host risulta raggiungibile";
inline constexpr std::string_view kHostStatus = "l'host '%s' ha restituito l'errore %d";

// The back-end host lists and the search for a host that answers. Nothing is
// logged; the table is only read after construction, so calls may overlap.
class Hosts {
public:
    explicit Hosts(VersionTable table) : table_(std::move(table)) {}

    // The code's own list; the invalid-code failure for a code the table lacks.
    common::Result<std::reference_wrapper<const std::vector<std::string>>> List(std::string_view code) const;

    // The first host of the code's list whose probe succeeds, exactly as stored.
    common::Result<std::string> FindFirstResponsive(std::string_view code) const;

    common::Failure haveVersion(std::string_view code) const;

    // A GET of "http://<host>/" that ends, after redirects, with status 200.
    static common::Failure probe(std::string_view host);

private:
    const VersionTable table_;
};

}  // namespace qel::hosts
