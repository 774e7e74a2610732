/*
 * Walks UTF-8 text once to test it and, only when the test fails, a second time to build a copy
 * with replacements. Both passes share one walker, so they agree on which characters are
 * undrawable.
 */
#include "export/pdf/drawable_text.h"

#include <cstdint>

#include <unicode/utf.h>
#include <unicode/utf8.h>

namespace pdf {

namespace {

// Calls `visit(start, end, drawable)` for each character of `text` in turn,
// an invalid sequence counting as one character.
template <typename Visit>
void for_each_character(std::string_view text, Visit&& visit) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT has moved i past the character and left c negative for an invalid sequence.
        if (!visit(start, i, c >= 0 && !U_IS_UNICODE_NONCHAR(c))) return;
    }
}

}  // namespace

bool is_drawable(std::string_view text) {
    bool drawable = true;
    // The assigned value is also the visitor's answer, so the walk stops at the first undrawable
    // character; empty text stays drawable.
    for_each_character(text, [&](std::int32_t, std::int32_t, bool ok) { return drawable = ok; });
    return drawable;
}

std::string drawable_text(std::string_view text) {
    if (is_drawable(text)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 8);
    for_each_character(text, [&](std::int32_t start, std::int32_t end, bool ok) {
        if (ok) out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        else out += kReplacementCharacter;
        return true;
    });
    return out;
}

}  // namespace pdf
