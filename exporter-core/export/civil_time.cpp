/*
 * Converts between dates and day counts by splitting time into eras of 400 years, each exactly
 * 146097 days long. Both directions count years from March, which puts the leap day at the end,
 * and share the offset 719468 that makes 1970-01-01 day 0.
 */
#include "export/civil_time.h"

namespace export_ {

// Howard Hinnant's days/civil algorithms, with 64-bit eras.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    // January and February count towards the year before. For 1970-01-01 the year becomes 1969,
    // era 4 and year 369 of it; day 306 of that year gives 584388 + 135080 - 719468 = 0.
    year -= month <= 2;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t month_index = month > 2 ? month - 3 : month + 9;
    const std::int64_t day_of_year = (153 * month_index + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

CivilDate civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = floor_div(days, 146097);
    const std::int64_t day_of_era = days - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t month_index = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
    return {year_of_era + era * 400 + (month <= 2), month, day};
}

int weekday_from_days(std::int64_t days) {
    return static_cast<int>(floor_mod(days + 4, 7));  // 1970-01-01 was a Thursday
}

bool is_leap_year(std::int64_t year) {
    return floor_mod(year, 4) == 0 && (floor_mod(year, 100) != 0 || floor_mod(year, 400) == 0);
}

int days_in_month(std::int64_t year, int month) {
    static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` must be 1 to 12, as it indexes the table unchecked.
    return month == 2 && is_leap_year(year) ? 29 : lengths[month - 1];
}

}  // namespace export_
