// UTF-8 helpers for texts that come from outside (databases, file names).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace utf8 {

// The bytes as UTF-8 text, each invalid sequence (maximal subpart) replaced
// by U+FFFD. Valid input comes back unchanged.
std::string lossy(std::string_view bytes);

bool is_valid(std::string_view bytes);

// Walks `bytes` in order: `visit(piece, true)` for each valid character and
// `visit(piece, false)` for each invalid sequence (maximal subpart).
void for_each_character(std::string_view bytes,
                        const std::function<void(std::string_view piece, bool valid)>& visit);

// The longest prefix of `text` that is at most `max_bytes` long and does not
// end inside a multi-byte character.
std::string_view truncate(std::string_view text, std::size_t max_bytes);

// `text` without the characters of the Unicode White_Space property at both
// ends (U+0085, U+00A0, U+3000 ... but not U+001F, U+200B or U+FEFF).
std::string_view trim_white_space(std::string_view text);

}  // namespace utf8
