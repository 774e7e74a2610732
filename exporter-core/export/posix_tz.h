// The POSIX TZ rule that ends a TZif file ("EST5EDT,M3.2.0,M11.1.0") and
// governs every instant after the file's last listed transition.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "export/utc_offset.h"

namespace export_ {

class PosixTzRule {
public:
    // The rule, or nothing when the text is not a valid POSIX TZ string
    // (with the TZif extensions: hours up to 167 and negative rule times).
    static std::optional<PosixTzRule> parse(std::string_view text);

    bool has_daylight_saving() const { return dst_.has_value(); }
    UtcOffset offset_at(std::int64_t unix_seconds) const;

private:
    // When a change happens: a day of the year and a local time of day.
    struct Change {
        enum class Kind { JulianNoLeap, ZeroBased, MonthWeekDay } kind = Kind::MonthWeekDay;
        int day = 0;    // Jn: 1..365; n: 0..365; M: weekday 0..6 (0 = Sunday)
        int month = 0;  // M only
        int week = 0;   // M only, 1..5 (5 = the last)
        std::int64_t time = 7200;  // seconds after local midnight

        // Unix seconds of the change in `year`, where `offset` (east) was in
        // effect just before it.
        std::int64_t at(std::int64_t year, std::int32_t offset) const;
    };
    struct Daylight {
        UtcOffset offset;
        Change start;
        Change end;
    };

    UtcOffset standard_;
    std::optional<Daylight> dst_;
};

// What a TZif file says beyond its transition list: the time of its last
// transition (if it lists any) and the rule in its footer (if it has one).
struct TzifTail {
    std::optional<std::int64_t> last_transition;
    std::optional<PosixTzRule> rule;
};

// Nothing when the bytes are not a TZif file of version 2 or later.
std::optional<TzifTail> read_tzif_tail(std::span<const std::uint8_t> bytes);

}  // namespace export_
