// Instants as the export writes them: converted into a zone with the offset
// of each instant, and formatted with strftime-style patterns by our own
// formatter (fixed English names, whatever the process locale).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/time_zone.h"
#include "export/utc_offset.h"

namespace export_ {

// A wall-clock reading: the civil fields of an instant at an offset.
struct ZonedTime {
    std::int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int weekday = 4;  // 0 = Sunday
    UtcOffset offset;
};

// The calendar's range: instants from -262144-01-01T00:00:00Z up to
// 262143-12-31T23:59:59.999Z. Instants outside it are shown as the epoch.
bool in_calendar_range(std::int64_t unix_ms);

// The instant (milliseconds since the epoch, split by floor division) read
// at a fixed offset.
ZonedTime at_offset(std::int64_t unix_ms, const UtcOffset& offset);
// The instant read in a zone at that instant's own offset, or in UTC (as
// "UTC", +00:00). An instant outside the calendar's range is read as the epoch.
ZonedTime in_zone(std::int64_t unix_ms, const TimeZone& zone);
ZonedTime in_utc(std::int64_t unix_ms);

// Formats with these directives: %Y (at least four digits; a sign outside
// 0..9999), %m %d %H %M %S %I (two digits), %-d %-I (no padding), %.3f (a
// point and milliseconds), %p (AM/PM), %b %B %a %A (English month and
// weekday names), %z (+hhmm), %:z (+hh:mm), %Z (the abbreviation) and %%.
// Anything else is copied as it stands.
std::string format_time(std::string_view pattern, const ZonedTime& time);

}  // namespace export_
