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
};

const Builtin& builtin();

// The test twin's and the demo's values may name environment variables as
// "${NAME:-default}", so tests running side by side each point the twin at their
// own fake servers and the demo can move to free ports. The release table never
// uses this.
std::string ExpandTwinValue(std::string_view text);

}  // namespace qel::config
