#pragma once

#include <string_view>

namespace qel::config {

// Values the program has built in (there is no configuration file). Each
// executable links exactly one table: the release one or the test twin's.
struct Builtin {
    std::string_view defaultPrintPath;
    std::string_view idFile;       // the point-of-sale application's cash-desk number
    std::string_view outputShare;  // the folder /writefile writes into
};

const Builtin& builtin();

}  // namespace qel::config
