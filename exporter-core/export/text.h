// Small text helpers over UTF-8 shared by the export's writers.
#pragma once

#include <string>
#include <string_view>

namespace export_ {

// The text without Unicode white space (the White_Space property) at
// either end. Bytes that are not UTF-8 are never taken as white space.
std::string_view trim_unicode_space(std::string_view text);

// The text with every control character (U+0000..U+001F, U+007F..U+009F)
// and the line and paragraph separators U+2028 and U+2029 replaced by "_",
// so that it can stand on one line of a line-based file.
std::string one_line(std::string_view text);

// Whether the text holds a C0 control character or DEL.
bool has_control_character(std::string_view text);

}  // namespace export_
