#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qel::config {

// Values the program has built in (there is no configuration file). Each
// executable links exactly one table: the release one, the test twin's or the
// demo's.
struct Builtin {
    std::string defaultPrintPath;
    std::string idFile;       // the point-of-sale application's cash-desk number
    std::string outputShare;  // the folder /writefile writes into
    std::vector<std::string> dependencyFiles;  // support executables kept current
    std::vector<std::string> downloadSources;  // base URLs, asked in this order
    bool verifySignature = false;              // downloads must carry a valid Authenticode signature
    std::vector<std::string> hostsFisc;  // back-end hosts per system version, in probe order
    std::vector<std::string> hostsNfis;
    std::vector<std::string> hostsTest;
    std::vector<std::string> browsers;   // may hold environment references, expanded at the search
};

const Builtin& builtin();

// The test twin's and the demo's values may name environment variables as
// "${NAME:-default}", so tests running side by side each point the twin at their
// own fake servers and the demo can move to free ports. The release table never
// uses this.
std::string ExpandTwinValue(std::string_view text);

}  // namespace qel::config
