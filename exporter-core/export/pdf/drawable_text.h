// Text as the PDF writer takes it. The writer refuses a text that is not
// well-formed UTF-8, and one that holds a noncharacter (U+FDD0 to U+FDEF and
// the last two code points of every plane, U+FFFE, U+FFFF ... U+10FFFF);
// having refused one, it draws nothing more on that document. Such
// characters can come from any text a backup or the user gives, so every
// text is made drawable before it is laid out or drawn: the page shows a
// replacement character where they were, while the CSV and the report keep
// them as they are.
#pragma once

#include <string>
#include <string_view>

namespace pdf {

// The character the page shows in place of one it cannot draw.
inline constexpr std::string_view kReplacementCharacter = "\uFFFD";

// Whether `text` reaches the writer unchanged: well-formed UTF-8 without
// noncharacters.
bool is_drawable(std::string_view text);

// `text` with each invalid UTF-8 sequence (each maximal subpart) and each
// noncharacter replaced by U+FFFD. Drawable text comes back unchanged.
std::string drawable_text(std::string_view text);

}  // namespace pdf
