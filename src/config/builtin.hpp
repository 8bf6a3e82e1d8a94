#pragma once

#include <string_view>

namespace qel::config {

// Values the program has built in (there is no configuration file). Each
// executable links exactly one table: the release one or the test twin's.
struct Builtin {
    std::string_view defaultPrintPath;
};

const Builtin& builtin();

}  // namespace qel::config
