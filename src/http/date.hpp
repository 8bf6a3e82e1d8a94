#pragma once

#include <chrono>
#include <string>

namespace qel::http {

// An instant as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(std::chrono::system_clock::time_point when);

}  // namespace qel::http
