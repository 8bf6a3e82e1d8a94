/*
 * Converts between instants and the IMF-fixdate text of HTTP dates. ParseHttpDate walks the text
 * once with a DateReader, consuming each field in order from the weekday to the GMT zone, and only
 * afterwards checks calendar and clock ranges through std::chrono. FormatHttpDate splits an
 * instant into date, time of day and weekday and prints them through the same name tables, so both
 * directions spell day and month names alike.
 */
#include "http/date.hpp"

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>

namespace qel::http {

namespace {
// Indexed by weekday::c_encoding, so Sunday is 0.
constexpr std::array<const char*, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Index 0 is January: parsing adds 1 to get a chrono month, and formatting subtracts 1.
constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the fixed-date form from left to right; every step consumes what it
// matched or reports that the text does not fit.
class DateReader {
public:
    explicit DateReader(std::string_view text) : rest_(text) {}

    // One of the names, in any letter case; its index.
    std::optional<unsigned> name(const auto& names) {
        // Only the first three characters are compared, so "Monday" matches "Mon" and leaves "day"
        // for the next step to refuse.
        if (rest_.size() < 3) return std::nullopt;
        for (unsigned i = 0; i < names.size(); ++i) {
            bool same = true;
            for (std::size_t k = 0; k < 3; ++k)
                same = same && std::tolower(static_cast<unsigned char>(rest_[k])) ==
                                   std::tolower(static_cast<unsigned char>(names[i][k]));
            if (same) {
                rest_.remove_prefix(3);
                return i;
            }
        }
        return std::nullopt;
    }

    // minDigits to maxDigits decimal digits.
    std::optional<int> number(std::size_t minDigits, std::size_t maxDigits) {
        // With (1, 2), "6 Nov" reads 6, while "123" reads 12 and is then refused by the digit
        // check below; a year of "19945" is refused the same way.
        std::size_t n = 0;
        int value = 0;
        while (n < maxDigits && n < rest_.size() && std::isdigit(static_cast<unsigned char>(rest_[n]))) {
            value = value * 10 + (rest_[n] - '0');
            ++n;
        }
        if (n < minDigits) return std::nullopt;
        // A longer run of digits is not this field.
        if (n < rest_.size() && std::isdigit(static_cast<unsigned char>(rest_[n]))) return std::nullopt;
        rest_.remove_prefix(n);
        return value;
    }

    bool literal(std::string_view text) {
        if (!rest_.starts_with(text)) return false;
        rest_.remove_prefix(text.size());
        return true;
    }

    // One blank or a run of them.
    bool blanks() {
        // At least one blank is required, and any further ones are swallowed.
        if (!literal(" ")) return false;
        while (literal(" ")) {
        }
        return true;
    }

    bool atEnd() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

constexpr std::string_view kFixdateLayout = "Mon, 02 Jan 2006 15:04:05 GMT";
}  // namespace

common::Result<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view text) {
    using namespace std::chrono;
    // Every refusal names the text, the reference layout and the step that failed.
    auto refuse = [&](std::string_view why) {
        return common::fail("parsing time \"" + std::string(text) + "\" as \"" + std::string(kFixdateLayout) +
                            "\": " + std::string(why));
    };
    DateReader in(text);
    if (!in.name(kWeekdays)) return refuse("no weekday name");
    if (!in.literal(",") || !in.blanks()) return refuse("expected \", \" after the weekday");
    const auto day = in.number(1, 2);
    if (!day || !in.blanks()) return refuse("bad day of the month");
    const auto month = in.name(kMonths);
    if (!month || !in.blanks()) return refuse("bad month name");
    const auto yearNumber = in.number(4, 4);
    if (!yearNumber || !in.blanks()) return refuse("bad year");
    const auto hour = in.number(1, 2);
    if (!hour || !in.literal(":")) return refuse("bad hour");
    const auto minute = in.number(2, 2);
    if (!minute || !in.literal(":")) return refuse("bad minutes");
    const auto second = in.number(2, 2);
    if (!second || !in.blanks()) return refuse("bad seconds");
    if (!in.literal("GMT")) return refuse("the zone is not GMT");
    if (!in.atEnd()) return refuse("extra text after the date");

    // The date is built without checks, so "Sun, 31 Feb 2021 00:00:00 GMT" gets through the reader
    // and is caught by ok() below.
    const year_month_day date{year{*yearNumber}, std::chrono::month{*month + 1}, std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok()) return refuse("day out of range");
    // Hour 24 and second 60 pass the two-digit reader and stop here.
    if (*hour > 23 || *minute > 59 || *second > 59) return refuse("time of day out of range");
    return sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
}

std::string FormatHttpDate(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // floor rather than truncation keeps an instant before 1970 on the right day with a
    // non-negative time of day; any fraction of a second is dropped.
    const auto seconds = floor<std::chrono::seconds>(when);
    const auto day = floor<days>(seconds);
    const year_month_day date{day};
    const hh_mm_ss time{seconds - day};
    const weekday wd{day};
    // The 29-character form with a four-digit year fits, with room for the terminator.
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s, %02u %s %04d %02d:%02d:%02d GMT", kWeekdays[wd.c_encoding()],
                  static_cast<unsigned>(date.day()), kMonths[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return buffer;
}

}  // namespace qel::http
