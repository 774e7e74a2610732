/*
 * Checks zone lookup, offsets, time texts and the parser for closing rules, mostly through tables
 * of instants with their expected readings. Tests that locate a zone need the system's zone files,
 * while the rule parser is tested on strings alone. The last test compares offsets with the output
 * of the zdump command, so it also needs that program. Instants passed to the formatting functions
 * are in milliseconds, and those passed to `offset_at` are in seconds.
 */
#include "export/posix_tz.h"
#include "export/time_format.h"
#include "export/time_zone.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using export_::TimeZone;
using export_::UtcOffset;

namespace {

// Uses EXPECT rather than ASSERT because a fatal assertion returns without a value, which a
// function with a result cannot do.
TimeZone zone(const std::string& name) {
    auto z = TimeZone::locate(name);
    EXPECT_TRUE(z.has_value()) << name;
    return std::move(z).value();
}

// The pattern shows date, clock, milliseconds and offset together, so a single string comparison
// catches a mistake in any of them. The abbreviation is not part of it and has to be checked
// separately.
std::string iso(std::int64_t unix_ms, const std::string& name) {
    return export_::format_time("%Y-%m-%dT%H:%M:%S%.3f%:z", export_::in_zone(unix_ms, zone(name)));
}

}  // namespace

TEST(TimeZone, UnknownNamesAreRefused) {
    // The rejected names cover an unknown zone, an empty name, a relative path and wrong letter
    // case. The error must repeat the name exactly as given, so for the empty name the text ends
    // in a space.
    for (const char* name : {"Mars/Olympus_Mons", "", "../../etc/passwd", "america/new_york"}) {
        auto z = TimeZone::locate(name);
        ASSERT_FALSE(z.has_value()) << name;
        EXPECT_EQ(z.error().kind(), error::Kind::Format);
        EXPECT_EQ(z.error().text(), std::string("unknown time zone ") + name);
    }
}

// The export's time-zone list is this one: every name on it must be one
// the export accepts and can give an offset for, at any instant it meets.
TEST(TimeZone, EveryListedNameIsAcceptedAndGivesOffsets) {
    const std::vector<std::string> names = TimeZone::names();
    // Stops here when the list is empty, as it is without installed zone files.
    ASSERT_GT(names.size(), 400u);
    // The order is checked first because the next two checks rest on it: `adjacent_find` sees
    // duplicates only when they are neighbours, and `binary_search` needs sorted input.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
    for (const char* expected : {"UTC", "America/New_York", "Asia/Kolkata", "Asia/Calcutta", "Etc/GMT-14"})
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), expected)) << expected;
    // These are seconds. The first and last lie outside the range that `offset_at` passes to the
    // date library, so they exercise its clamping, or for the last one the closing rule where a
    // zone has daylight saving.
    const std::int64_t instants[] = {-5'000'000'000'000, -2'208'988'800, 0, 1'741'118'829, 4'102'444'800,
                                     60'000'000'000'000};
    for (const std::string& name : names) {
        auto located = TimeZone::locate(name);
        ASSERT_TRUE(located) << name << ": " << located.error();
        EXPECT_EQ(located->name(), name);
        for (std::int64_t instant : instants) {
            const UtcOffset offset = located->offset_at(instant);
            // A loose bound that catches nonsense rather than small errors: one hour given in
            // milliseconds would be 3600000, far above the 93600 allowed.
            EXPECT_LE(std::abs(offset.seconds), 26 * 3600) << name << " at " << instant;
        }
    }
}

// Names other libraries offer that are no zone of the database.
TEST(TimeZone, NamesOutsideTheDatabaseAreNeitherListedNorAccepted) {
    // Listing and lookup reach the database by separate paths, so each name is tried on both.
    // "localtime" must be refused even where the system's zone folder contains it.
    const std::vector<std::string> names = TimeZone::names();
    for (const char* name : {"UTC+05:30", "UTC-03:30", "localtime", "posixrules", "zone.tab", "right/UTC"}) {
        EXPECT_FALSE(std::binary_search(names.begin(), names.end(), name)) << name;
        EXPECT_FALSE(TimeZone::locate(name)) << name;
    }
}

TEST(TimeZone, KeepsTheNameAsGiven) {
    // An older name must not be swapped for the zone's current one, because the name is kept from
    // the argument and not taken from the zone that was found.
    EXPECT_EQ(zone("Asia/Calcutta").name(), "Asia/Calcutta");
    EXPECT_EQ(zone("UTC").name(), "UTC");
}

// Instants as the export writes them, each with its own offset.
TEST(TimeTexts, IsoInZonesAtEachInstantsOffset) {
    // Neighbouring rows straddle a change. In spring, one second takes the clock from 01:59:59 to
    // 03:00:00; in autumn, one millisecond takes it from 01:59:59.999 back to 01:00:00.000. An
    // offset looked up once and reused for a whole day would fail here.
    const struct {
        const char* zone;
        std::int64_t unix_ms;
        const char* text;
        const char* abbreviation;
    } cases[] = {
        // New York, the spring change (2024-03-10 07:00Z) and the autumn one (2024-11-03 06:00Z)
        {"America/New_York", 1710053999000, "2024-03-10T01:59:59.000-05:00", "EST"},
        {"America/New_York", 1710054000000, "2024-03-10T03:00:00.000-04:00", "EDT"},
        {"America/New_York", 1730613599999, "2024-11-03T01:59:59.999-04:00", "EDT"},
        {"America/New_York", 1730613600000, "2024-11-03T01:00:00.000-05:00", "EST"},
        {"America/New_York", 1709665629123, "2024-03-05T14:07:09.123-05:00", "EST"},
        // after the zone file's last listed transition: its closing rule decides
        {"America/New_York", 2540376000000, "2050-07-02T08:00:00.000-04:00", "EDT"},
        {"America/New_York", 2555514000000, "2050-12-24T12:00:00.000-05:00", "EST"},
        {"Asia/Kolkata", 1709640000000, "2024-03-05T17:30:00.000+05:30", "IST"},
        {"Asia/Kolkata", 2540376000000, "2050-07-02T17:30:00.000+05:30", "IST"},
        // Lord Howe: half an hour of summer time
        {"Australia/Lord_Howe", 1705276800000, "2024-01-15T11:00:00.000+11:00", "+11"},
        {"Australia/Lord_Howe", 1721001600000, "2024-07-15T10:30:00.000+10:30", "+1030"},
        {"Australia/Lord_Howe", 2208988800000, "2040-01-01T11:00:00.000+11:00", "+11"},
        // Dublin keeps "negative" summer time in winter; the offsets still read right
        {"Europe/Dublin", 2540376000000, "2050-07-02T13:00:00.000+01:00", "IST"},
        {"Europe/Dublin", 2555514000000, "2050-12-24T17:00:00.000+00:00", "GMT"},
        {"UTC", 1709647629123, "2024-03-05T14:07:09.123+00:00", "UTC"},
        {"UTC", -1, "1969-12-31T23:59:59.999+00:00", "UTC"},
        {"UTC", 253402300800000, "+10000-01-01T00:00:00.000+00:00", "UTC"},
        {"UTC", -62198755200000, "-0001-01-01T00:00:00.000+00:00", "UTC"},
        // outside the calendar's range: the epoch
        {"America/New_York", std::numeric_limits<std::int64_t>::max(), "1969-12-31T19:00:00.000-05:00", "EST"},
        {"UTC", std::numeric_limits<std::int64_t>::min(), "1970-01-01T00:00:00.000+00:00", "UTC"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iso(c.unix_ms, c.zone), c.text) << c.zone << " " << c.unix_ms;
        EXPECT_EQ(export_::format_time("%Z", export_::in_zone(c.unix_ms, zone(c.zone))), c.abbreviation)
            << c.zone << " " << c.unix_ms;
    }
}

// The range applies to the instant itself, before the offset is added. The last instant is
// therefore accepted for Kolkata too, where 23:59:59.999 plus 5:30 reads 05:29:59.999 on the first
// day of the following year.
TEST(TimeTexts, CalendarRangeEnds) {
    const std::int64_t first = -8334632851200000;  // -262144-01-01T00:00:00Z
    const std::int64_t last = 8210298412799999;    // 262143-12-31T23:59:59.999Z
    EXPECT_TRUE(export_::in_calendar_range(first));
    EXPECT_TRUE(export_::in_calendar_range(last));
    EXPECT_FALSE(export_::in_calendar_range(first - 1));
    EXPECT_FALSE(export_::in_calendar_range(last + 1));
    EXPECT_EQ(iso(first, "UTC"), "-262144-01-01T00:00:00.000+00:00");
    EXPECT_EQ(iso(last, "UTC"), "+262143-12-31T23:59:59.999+00:00");
    // the local reading may run past the end without failing
    EXPECT_EQ(iso(last, "Asia/Kolkata"), "+262144-01-01T05:29:59.999+05:30");
}

TEST(TimeTexts, PatternsWithNamesAndTwelveHourClock) {
    const auto new_york = zone("America/New_York");
    // Midnight and noon are the two hours where the twelve-hour clock shows 12 although the
    // remainder is 0. The row with "%Q" checks that an unknown directive is kept whole while "%%"
    // shrinks to one sign.
    const struct {
        std::int64_t unix_ms;
        const char* pattern;
        const char* text;
    } cases[] = {
        {1741118829000, "%b %-d, %Y %-I:%M:%S %p %Z", "Mar 4, 2025 3:07:09 PM EST"},
        {1741118829000, "%A, %B %-d, %Y", "Tuesday, March 4, 2025"},
        {1741064400000, "%-I:%M %p|%I|%a|%d|%z", "12:00 AM|12|Tue|04|-0500"},  // midnight
        {1741107600000, "%-I %p", "12 PM"},                                       // noon
        {1741118829000, "100%% %Q", "100% %Q"},
        {1741118829000, "%Y-%m-%d %H:%M:%S %Z (%:z)", "2025-03-04 15:07:09 EST (-05:00)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(export_::format_time(c.pattern, export_::in_zone(c.unix_ms, new_york)), c.text) << c.pattern;
}

// The "Z" after "%.3f" is a plain letter, as no percent sign stands directly before it. In the
// second check only the printed offset is rounded: the instant is 18:40:00 UTC, and taking off the
// full 4:56:02 gives 13:43:58.
TEST(TimeTexts, UtcReading) {
    EXPECT_EQ(export_::format_time("%Y-%m-%dT%H:%M:%S%.3fZ", export_::in_utc(1709665629123)),
              "2024-03-05T19:07:09.123Z");
    // local mean time offsets carry seconds; they are shown to the nearest minute
    EXPECT_EQ(iso(-3000000000000, "America/New_York"), "1874-12-07T13:43:58.000-04:56");
}

TEST(PosixTzRule, ParsesAndEvaluatesFooterRules) {
    // Offsets in these rules count westwards, so EST5 means -18000 seconds and IST-5:30 means
    // +19800. Change times are on the local clock in force before the change: for Greenland, -1
    // o'clock on March 25 is 23:00 on March 24 at -02, which is 01:00 UTC on March 25. In the
    // all-year rule, hour 25 of December 31 in EDT is midnight EST, exactly where the next year's
    // summer time starts, so no gap is left.
    const struct {
        const char* rule;
        std::int64_t unix_seconds;
        UtcOffset offset;
    } cases[] = {
        {"EST5EDT,M3.2.0,M11.1.0", 2540376000, {-14400, "EDT"}},
        {"EST5EDT,M3.2.0,M11.1.0", 2530767599, {-18000, "EST"}},  // 2050-03-13 06:59:59Z
        {"EST5EDT,M3.2.0,M11.1.0", 2530767600, {-14400, "EDT"}},  // 2050-03-13 07:00:00Z
        {"EST5EDT", 2540376000, {-14400, "EDT"}},                 // the rule assumed when none is given
        {"<-03>3", 2540376000, {-10800, "-03"}},
        {"IST-5:30", 0, {19800, "IST"}},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 2208988800, {39600, "+11"}},
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", 2222132400, {37800, "+1030"}},
        // Greenland: the change at -1 o'clock, the evening before
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 2216249999, {-7200, "-02"}},  // 2040-03-25 00:59:59Z
        {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", 2216250000, {-3600, "-01"}},  // 2040-03-25 01:00:00Z
        // Julian days, with and without the leap day counted
        {"XST0XDT,J60/0,J300/0", 951868799, {0, "XST"}},     // J60 is March 1 even in a leap year
        {"XST0XDT,J60/0,J300/0", 951868800, {3600, "XDT"}},
        {"XST0XDT,59/0,299/0", 951782399, {0, "XST"}},       // day 59 counted from 0 is Feb 29
        {"XST0XDT,59/0,299/0", 951782400, {3600, "XDT"}},
        // summer time all year
        {"EST5EDT,0/0,J365/25", 2555514000, {-14400, "EDT"}},
        {"EST5EDT,0/0,J365/25", 2208988800, {-14400, "EDT"}},
    };
    for (const auto& c : cases) {
        const auto rule = export_::PosixTzRule::parse(c.rule);
        // Must be fatal, because the next line dereferences the rule.
        ASSERT_TRUE(rule.has_value()) << c.rule;
        EXPECT_EQ(rule->offset_at(c.unix_seconds), c.offset) << c.rule << " at " << c.unix_seconds;
    }
    // Among the faults are a missing offset, a missing name, an unclosed bracket, month 13, week
    // 6, a start without an end, and J0 where such days count from 1. Parsing must give nothing at
    // all, not a rule built from the readable part.
    for (const char* bad : {"", "EST", "5", "<EST5", "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.2.0", "EST5EDT,M3.6.0,M11.1.0",
                            "EST5EDT,J0,J100", "EST999"})
        EXPECT_FALSE(export_::PosixTzRule::parse(bad).has_value()) << bad;
}

// The zone files' closing rules against the system's own zdump, for years
// after the files' listed transitions.
TEST(TimeZone, AgreesWithZdumpAfterTheListedTransitions) {
    for (const char* name : {"America/New_York", "Europe/Dublin", "Australia/Lord_Howe", "America/Nuuk",
                             "America/Santiago", "Pacific/Chatham", "Asia/Kolkata", "Europe/London"}) {
        const auto z = zone(name);
        // The -c option limits the listing to changes between these years.
        const std::string command = std::string("zdump -v -c 2039,2042 ") + name;
        // The deleter closes the pipe on every way out, including the early return of a failed
        // ASSERT.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        ASSERT_TRUE(pipe) << command;
        char line[512];
        int checked = 0;
        while (fgets(line, sizeof line, pipe.get())) {
            // "Zone  Sun Mar 14 06:59:59 2049 UT = ... EST isdst=0 gmtoff=-18000"
            const std::string text(line);
            const auto ut = text.find(" UT = ");
            const auto gmtoff = text.find("gmtoff=");
            // A line without both markers has no offset to compare and is passed over.
            if (ut == std::string::npos || gmtoff == std::string::npos)
                continue;
            std::tm tm{};
            std::istringstream when(text.substr(text.find(name) + std::string(name).size()));
            when >> std::get_time(&tm, "%a %b %d %H:%M:%S %Y");
            ASSERT_FALSE(when.fail()) << text;
            // `timegm` reads the fields as UTC; `mktime` would apply the zone of the machine
            // running the test.
            const std::int64_t unix_seconds = timegm(&tm);
            // The marker " UT = " is six characters long, so this keeps the local reading up to
            // "gmtoff=".
            const std::string local = text.substr(ut + 6, gmtoff - ut - 6);
            // A reading such as "Sun Mar 14 01:59:59 2049" fills 24 characters and a space
            // follows, so the abbreviation starts at index 25 and runs to the next space.
            const std::string abbreviation = local.substr(25, local.find(' ', 25) - 25);
            const UtcOffset expected{std::stoi(text.substr(gmtoff + 7)), abbreviation};
            EXPECT_EQ(z.offset_at(unix_seconds), expected) << text;
            ++checked;
        }
        // `popen` succeeds once a shell starts, even if zdump is not installed, so a count of zero
        // is what reveals missing or unreadable output. Kolkata is exempt because its offset does
        // not change in these years.
        if (std::string(name) != "Asia/Kolkata") {
            EXPECT_GT(checked, 0) << name;
        }
    }
}
