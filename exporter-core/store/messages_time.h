// The Messages database's times: signed 64-bit counts from
// 2001-01-01 00:00:00 UTC, in seconds in older databases and nanoseconds in
// newer ones (told apart per value). Everything above the store uses Unix
// milliseconds.
#pragma once

#include <cstdint>
#include <optional>

namespace messages {

// Unix milliseconds of 2001-01-01 00:00:00 UTC.
inline constexpr std::int64_t apple_epoch_unix_ms = 978307200000;
// Database values up to this count seconds; larger ones count nanoseconds.
inline constexpr std::int64_t max_seconds_value = 1000000000000;

// Absent for absent, zero or negative values.
std::optional<std::int64_t> to_unix_ms(std::optional<std::int64_t> value);

// Unix milliseconds to nanoseconds since 2001, saturating instead of wrapping.
std::int64_t to_apple_ns(std::int64_t unix_ms);

// SQL expression for `to_unix_ms` of the message row's "date" (NULL where
// absent), so that time bounds compare in one unit whatever unit a row uses.
inline constexpr const char* date_unix_ms_sql =
    "(CASE WHEN m.date > 0 AND m.date <= 1000000000000 THEN m.date * 1000 + 978307200000"
    " WHEN m.date > 1000000000000 THEN m.date / 1000000 + 978307200000 END)";

}  // namespace messages
