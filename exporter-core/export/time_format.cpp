/*
 * Turns instants into wall-clock fields and those fields into text. The zone and UTC readings
 * first replace an instant outside the calendar with the epoch, then share one routine that adds
 * the offset and splits the sum into a date and a time of day. The formatter works only from the
 * resulting fields, so it needs no zone and no process locale.
 */
#include "export/time_format.h"

#include <cstdlib>

#include <fmt/format.h>

#include "export/civil_time.h"

namespace export_ {
namespace {

constexpr std::int64_t ms_per_day = 86'400'000;

const char* const month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const weekday_names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

const std::int64_t earliest_ms = days_from_civil(-262144, 1, 1) * ms_per_day;
// The first millisecond of the day after the last one, less one, so both limits are inclusive.
const std::int64_t latest_ms = (days_from_civil(262143, 12, 31) + 1) * ms_per_day - 1;

void append_offset(std::string& out, std::int32_t seconds, bool colon) {
    // Offsets with seconds (local mean time before standard time) are shown
    // to the nearest minute.
    const char sign = seconds < 0 ? '-' : '+';
    // Rounds on the absolute value so that both signs round alike: -17762 seconds gives (17762 +
    // 30) / 60 = 296 minutes, written as -04:56.
    const int minutes = (std::abs(seconds) + 30) / 60;
    fmt::format_to(std::back_inserter(out), "{}{:02}{}{:02}", sign, minutes / 60, colon ? ":" : "", minutes % 60);
}

}  // namespace

bool in_calendar_range(std::int64_t unix_ms) { return unix_ms >= earliest_ms && unix_ms <= latest_ms; }

ZonedTime at_offset(std::int64_t unix_ms, const UtcOffset& offset) {
    // Local fields of an instant near the calendar's ends may fall just past
    // them; 64-bit days keep that harmless.
    const std::int64_t local_ms = unix_ms + std::int64_t{offset.seconds} * 1000;
    // Floor division keeps the time of day non-negative before 1970: -1 ms is day -1 with 86399999
    // ms, which reads 23:59:59.999.
    const std::int64_t days = floor_div(local_ms, ms_per_day);
    const std::int64_t ms_of_day = floor_mod(local_ms, ms_per_day);
    const CivilDate date = civil_from_days(days);
    ZonedTime t;
    t.year = date.year;
    t.month = date.month;
    t.day = date.day;
    t.hour = static_cast<int>(ms_of_day / 3'600'000);
    t.minute = static_cast<int>(ms_of_day / 60'000 % 60);
    t.second = static_cast<int>(ms_of_day / 1000 % 60);
    t.millisecond = static_cast<int>(ms_of_day % 1000);
    t.weekday = weekday_from_days(days);
    t.offset = offset;
    return t;
}

ZonedTime in_zone(std::int64_t unix_ms, const TimeZone& zone) {
    // The replacement must come before the offset lookup, so that the epoch is read with the
    // zone's offset in 1970.
    if (!in_calendar_range(unix_ms))
        unix_ms = 0;
    return at_offset(unix_ms, zone.offset_at(floor_div(unix_ms, 1000)));
}

ZonedTime in_utc(std::int64_t unix_ms) {
    if (!in_calendar_range(unix_ms))
        unix_ms = 0;
    return at_offset(unix_ms, UtcOffset{0, "UTC"});
}

std::string format_time(std::string_view pattern, const ZonedTime& t) {
    std::string out;
    auto put = [&out]<typename... Args>(fmt::format_string<Args...> pattern, Args&&... args) {
        fmt::format_to(std::back_inserter(out), pattern, std::forward<Args>(args)...);
    };
    // Hours 0 and 12 both read 12, and 13 reads 1.
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A percent sign at the very end has no directive after it and is copied.
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out += pattern[i];
            continue;
        }
        std::string_view rest = pattern.substr(i + 1);
        // On a match, `i` moves to the directive's last character and the loop's own increment
        // steps past it. No directive is a prefix of another, so the order of the tests below does
        // not matter.
        auto directive = [&](std::string_view d) {
            if (!rest.starts_with(d))
                return false;
            i += d.size();
            return true;
        };
        if (directive("Y")) {
            // The sign is written apart from the digits because a padded width would count it:
            // year -1 must give -0001, not -001.
            if (t.year >= 0 && t.year <= 9999)
                put("{:04}", t.year);
            else
                put("{}{:04}", t.year < 0 ? '-' : '+', t.year < 0 ? -t.year : t.year);
        } else if (directive("m")) {
            put("{:02}", t.month);
        } else if (directive("d")) {
            put("{:02}", t.day);
        } else if (directive("-d")) {
            put("{}", t.day);
        } else if (directive("H")) {
            put("{:02}", t.hour);
        } else if (directive("I")) {
            put("{:02}", hour12);
        } else if (directive("-I")) {
            put("{}", hour12);
        } else if (directive("M")) {
            put("{:02}", t.minute);
        } else if (directive("S")) {
            put("{:02}", t.second);
        } else if (directive(".3f")) {
            put(".{:03}", t.millisecond);
        } else if (directive("p")) {
            out += t.hour < 12 ? "AM" : "PM";
        } else if (directive("b")) {
            // Months count from 1 and the table from 0, while weekdays already count from 0 at
            // Sunday.
            out.append(month_names[t.month - 1], 3);
        } else if (directive("B")) {
            out += month_names[t.month - 1];
        } else if (directive("a")) {
            out.append(weekday_names[t.weekday], 3);
        } else if (directive("A")) {
            out += weekday_names[t.weekday];
        } else if (directive("z")) {
            append_offset(out, t.offset.seconds, false);
        } else if (directive(":z")) {
            append_offset(out, t.offset.seconds, true);
        } else if (directive("Z")) {
            out += t.offset.abbreviation;
        } else if (directive("%")) {
            out += '%';
        } else {
            // Only the percent sign is written and `i` stays put, so the next rounds copy what
            // follows: "%Q" comes out as "%Q".
            out += '%';
        }
    }
    return out;
}

}  // namespace export_
