#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace qel::http {

// An instant as an HTTP date: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(std::chrono::system_clock::time_point when);

// Reads an HTTP date in the IMF-fixdate form only ("Sun, 06 Nov 1994
// 08:49:37 GMT"), taken as UTC. Also accepted: a one-digit day or hour, names
// in any letter case, a run of blanks for one blank. The weekday must be a
// weekday name but is not compared with the date. Refused: the RFC 850 and
// asctime forms, any zone but GMT, fractions of a second, trailing text.
common::Result<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view text);

}  // namespace qel::http
