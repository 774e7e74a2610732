#pragma once

#include <cstdint>
#include <string>

namespace export_ {

// A zone's offset from UTC at some instant, with its abbreviation as the
// time-zone database gives it ("EST", "IST", "+1030").
struct UtcOffset {
    std::int32_t seconds = 0;  // east of UTC
    std::string abbreviation;

    bool operator==(const UtcOffset&) const = default;
};

}  // namespace export_
