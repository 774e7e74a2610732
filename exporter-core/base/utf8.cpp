/*
 * Checks, repairs, cuts and trims UTF-8 text with ICU's macros. U8_NEXT moves the index past one
 * character or one ill-formed piece and gives a negative code point for the latter; validation,
 * the character walk and trimming all rest on that sign. The functions that return views point
 * into the caller's bytes, which must outlive them.
 */
#include "base/utf8.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace utf8 {

std::string lossy(std::string_view bytes) {
    if (is_valid(bytes))
        return std::string(bytes);
    std::string out;
    // Only a first guess: a single bad byte grows to three, so "a\xFFb" goes from three bytes to
    // five.
    out.reserve(bytes.size() + 8);
    for_each_character(bytes, [&](std::string_view piece, bool valid) {
        if (valid)
            out += piece;
        else
            out += "\xEF\xBF\xBD";
    });
    return out;
}

bool is_valid(std::string_view bytes) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0)
            return false;
    }
    return true;
}

void for_each_character(std::string_view bytes,
                        const std::function<void(std::string_view piece, bool valid)>& visit) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const int32_t length = static_cast<int32_t>(bytes.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // The pieces follow one another without gaps, so joining them gives back the input, bad
        // bytes included.
        visit(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)), c >= 0);
    }
}

std::string_view truncate(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes)
        return text;
    // With "aé" (61 C3 A9) cut at 2, text[2] is A9, a continuation byte, so the end moves to 1 and
    // "a" remains. The index is in range because the text is longer than max_bytes here.
    std::size_t end = max_bytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // An ill-formed piece counts as content and stops the trimming.
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        begin = next;
    }
    int32_t end = length;
    // For text that is all white space `begin` has already reached the end, so this loop is
    // skipped and the result is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        // `begin` is the lower bound, so the backward step cannot run into what was trimmed at the
        // front.
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace utf8
