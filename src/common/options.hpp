#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.hpp"

namespace qel::common {

struct Options {
    std::int64_t port = 2003;
    std::string path;
    std::string version = "fisc";
    bool startclient = false;
    bool verbose = false;
};

// What the parser prints on standard error before the program ends with
// status 2: the line naming the mistake (none for a help request) and the
// usage listing.
struct OptionsRefused {
    std::string output;
};

// Single-dash options: "-name value", "-name=value", "--name"; switches take
// "=true"/"=false". Parsing stops at the first word that is not an option or
// after "--"; the rest is ignored. args[0] is the program's name.
std::expected<Options, OptionsRefused> ParseOptions(const std::vector<std::string>& args,
                                                    const std::string& defaultPath);

// The usage listing, options sorted by name.
std::string Usage(const std::string& program, const std::string& defaultPath);

}  // namespace qel::common
