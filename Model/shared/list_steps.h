// Moving a selection through a list with the arrow keys.
#pragma once

#include <cstddef>
#include <optional>

namespace qv {

// The position a selection moves to by `step` in a list of `count` rows: from
// `current`, kept within the list; the first row when nothing listed is
// selected; nothing in an empty list (the key then goes on to others).
std::optional<std::size_t> steppedRow(std::size_t count, std::optional<std::size_t> current, int step);

}  // namespace qv
