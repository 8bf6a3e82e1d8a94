#pragma once
// Receipts: the record that names one, and its decoding from the JSON text
// the web application sends.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace qel::server {

struct subTransaction {
    std::string AreaID;
    std::int32_t SessionID = 0;
    std::int32_t SubTransactionID = 0;
};

// One JSON value, white space around it allowed. Keys match exactly, else
// ignoring ASCII letter case; other keys are ignored; null or missing keys
// leave the field empty. Any value of the wrong kind fails the whole decode;
// the numbers must be integers written without fraction or exponent, within
// 32 bits. A null record decodes as the empty one.
common::Result<subTransaction> decodeSubTransaction(std::string_view json);

}  // namespace qel::server
