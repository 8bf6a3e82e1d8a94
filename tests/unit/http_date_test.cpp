#include <gtest/gtest.h>

#include <chrono>

#include "http/date.hpp"

namespace qel::http {
namespace {

using namespace std::chrono;

TEST(HttpDate, AcceptedForms) {
    const sys_seconds nov6 = sys_days(1994y / November / 6) + 8h + 49min + 37s;
    const sys_seconds jan1 = sys_days(2024y / January / 1) + 7h + 5min + 9s;
    const struct {
        const char* text;
        sys_seconds when;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},
        {"Mon, 1 Jan 2024 07:05:09 GMT", jan1},       // one-digit day
        {"Mon, 01 Jan 2024 7:05:09 GMT", jan1},       // one-digit hour
        {"mon, 01 JAN 2024 07:05:09 GMT", jan1},      // names in any case
        {"Mon,   01  Jan    2024 07:05:09   GMT", jan1},  // runs of blanks
        {"Fri, 06 Nov 1994 08:49:37 GMT", nov6},      // the weekday is not compared
        {"Sat, 29 Feb 2020 23:59:59 GMT", sys_days(2020y / February / 29) + 23h + 59min + 59s},
    };
    for (const auto& c : cases) {
        auto parsed = ParseHttpDate(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.when) << c.text;
    }
}

TEST(HttpDate, RefusedForms) {
    const char* cases[] = {
        "Sunday, 06-Nov-94 08:49:37 GMT",   // RFC 850
        "Sun Nov  6 08:49:37 1994",         // asctime
        "Sun, 06 Nov 1994 08:49:37 +0000",  // numeric zone
        "Sun, 06 Nov 1994 08:49:37 UTC",
        "Sun, 06 Nov 1994 08:49:37 gmt",    // the zone is the literal GMT
        "Sun, 06 Nov 1994 08:49:37 GMT x",  // trailing text
        "Sun, 06 Nov 1994 08:49:37 GMT ",
        "Sun, 06 Nov 1994 08:49:37.5 GMT",  // fraction of a second
        "Sun, 06 Nov 94 08:49:37 GMT",      // two-digit year
        "Sun, 06 Nov 1994 08:9:37 GMT",     // one-digit minutes
        "Sun, 06 Nov 1994 08:49:7 GMT",     // one-digit seconds
        "Sun, 006 Nov 1994 08:49:37 GMT",
        "Sun,06 Nov 1994 08:49:37 GMT",     // no blank after the comma
        "Sun 06 Nov 1994 08:49:37 GMT",
        "Xyz, 06 Nov 1994 08:49:37 GMT",
        "Sun, 06 Nvo 1994 08:49:37 GMT",
        "Sun, 31 Nov 1994 08:49:37 GMT",    // no such day
        "Sun, 06 Nov 1994 24:00:00 GMT",
        "Sun, 06 Nov 1994 08:60:00 GMT",
        "Sun, 06 Nov 1994 08:49:60 GMT",
        "",
    };
    for (const char* text : cases) {
        auto parsed = ParseHttpDate(text);
        EXPECT_FALSE(parsed.has_value()) << "accepted: \"" << text << "\"";
        if (!parsed) {
            EXPECT_FALSE(parsed.error().message.empty());
        }
    }
}

TEST(HttpDate, ReadsWhatItWrites) {
    const sys_seconds when = sys_days(2031y / March / 9) + 4h + 3min + 2s;
    EXPECT_EQ(ParseHttpDate(FormatHttpDate(when)), when);
}

}  // namespace
}  // namespace qel::http
