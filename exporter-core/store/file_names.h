// Names for files that the program creates from texts of the backup
// (attachment names, conversation titles).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "store/records.h"

namespace session {

// The longest file name that Linux file systems accept, in bytes.
inline constexpr std::size_t max_file_name_bytes = 255;

// The name under which an attachment is stored: its transfer name when not
// empty, else the last component of its file name on the phone, else
// "attachment-<id>".
std::string attachment_name(const messages::Attachment& attachment);

// Makes `text` safe as one file name: "/", ":", "\", control characters
// (U+0000 to U+001F, U+007F to U+009F), the line and paragraph separators
// (U+2028, U+2029), the byte order mark (U+FEFF) and bidirectional
// formatting characters (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069) become "_"; everything else is kept (no trimming). A name longer than `max_bytes` is cut at a character boundary,
// keeping a short extension. "", "." and ".." become "attachment".
// Callers that add a prefix or suffix pass a smaller `max_bytes`.
std::string sanitize(std::string_view text, std::size_t max_bytes = max_file_name_bytes);

}  // namespace session
