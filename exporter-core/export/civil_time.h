// Proleptic Gregorian calendar arithmetic on 64-bit day counts, so that
// every year of the export's calendar (-262144 to 262143) is representable.
#pragma once

#include <cstdint>

namespace export_ {

struct CivilDate {
    std::int64_t year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

// Days since 1970-01-01 of a civil date (negative before it).
std::int64_t days_from_civil(std::int64_t year, int month, int day);
CivilDate civil_from_days(std::int64_t days);
// 0 = Sunday ... 6 = Saturday.
int weekday_from_days(std::int64_t days);
bool is_leap_year(std::int64_t year);
int days_in_month(std::int64_t year, int month);

// Floor division and its remainder (always in [0, divisor)).
constexpr std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    std::int64_t q = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? q - 1 : q;
}
constexpr std::int64_t floor_mod(std::int64_t value, std::int64_t divisor) {
    return value - floor_div(value, divisor) * divisor;
}

}  // namespace export_
