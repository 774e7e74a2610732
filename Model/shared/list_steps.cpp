/*
 * Computes the row a selection steps to, clamping at both ends.
 */
#include "shared/list_steps.h"

#include <algorithm>

namespace qv {

std::optional<std::size_t> steppedRow(std::size_t count, std::optional<std::size_t> current, int step) {
    if (count == 0) return std::nullopt;
    if (!current || *current >= count) return 0;
    // Signed, so that row 0 stepped by -1 gives -1 and clamps to 0 instead of wrapping round.
    const auto last = static_cast<long long>(count) - 1;
    return static_cast<std::size_t>(std::clamp(static_cast<long long>(*current) + step, 0LL, last));
}

}  // namespace qv
