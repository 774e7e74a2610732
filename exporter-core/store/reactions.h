// Tapback reactions: the emoji of each reaction type and how a reaction row
// names the message it reacts to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace messages {

// The emoji of a reaction type 2000..2999 (taken modulo 1000). Type 6 is a
// custom emoji: the stored text, "🙂" when there is none.
std::string reaction_emoji(std::int64_t type, const std::optional<std::string>& custom_emoji);

// The guid of the reacted-to message: the part of an associated message guid
// after its last '/' or ':' ("p:0/GUID", "bp:GUID", or a bare "GUID").
std::string_view reaction_target(std::string_view associated_guid);

}  // namespace messages
