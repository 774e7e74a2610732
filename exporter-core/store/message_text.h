// The visible text of a message: the "text" column, else the string archived
// in "attributedBody" (a typedstream), cleaned of attachment placeholders and
// surrounding white space.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace messages {

// The non-empty text when there is one, else the decoded attributed body;
// then every U+FFFC removed and Unicode White_Space trimmed at both ends.
// Absent when nothing visible remains.
std::optional<std::string> message_text(const std::optional<std::string>& text,
                                        const std::optional<std::vector<std::uint8_t>>& attributed_body);

// The first NSString of a typedstream archive, exactly as stored; absent for
// anything malformed or truncated.
std::optional<std::string> decode_attributed_body(std::span<const std::uint8_t> bytes);

}  // namespace messages
