/*
 * Converts stored dates to Unix milliseconds and back. The size of a value alone picks its unit,
 * so 700488000 (seconds) and 700488000000000000 (nanoseconds) both give 1678795200000; the way
 * back clamps a product that overflows.
 */
#include "store/messages_time.h"

#include <limits>

namespace messages {

std::optional<std::int64_t> to_unix_ms(std::optional<std::int64_t> value) {
    if (!value || *value <= 0)
        return std::nullopt;
    std::int64_t ms = *value <= max_seconds_value ? *value * 1000 : *value / 1000000;
    return ms + apple_epoch_unix_ms;
}

std::int64_t to_apple_ns(std::int64_t unix_ms) {
    auto difference = static_cast<std::int64_t>(static_cast<std::uint64_t>(unix_ms) -
                                                static_cast<std::uint64_t>(apple_epoch_unix_ms));
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(difference, std::int64_t{1000000}, &ns))
        return difference > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return ns;
}

}  // namespace messages
