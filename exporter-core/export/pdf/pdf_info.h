// The document metadata that the drawing and the finishing of a PDF both
// record.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace pdf {

struct PdfInfo {
    std::string title;
    std::string creator;
    std::optional<std::string> author;
    // The creation time in UTC, and the UTC offset (seconds east) it is
    // recorded with: the recorded date is `created` shifted by `offset`.
    std::chrono::sys_seconds created{};
    std::int32_t offset = 0;
};

}  // namespace pdf
