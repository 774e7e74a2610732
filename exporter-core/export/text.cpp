/*
 * Trims and flattens UTF-8 text on top of one strict decoder. Trimming walks whole code points
 * inwards from both ends, and the one-line form walks forward once and swaps control characters
 * for underscores. Bytes that do not decode stop the trimming, and the one-line form copies them
 * unchanged.
 */
#include "export/text.h"

#include <cstdint>
#include <optional>

namespace export_ {
namespace {

struct CodePoint {
    char32_t value;
    std::size_t length;
};

// The code point that starts at `at`, or nothing for an invalid sequence.
std::optional<CodePoint> decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80)
        return CodePoint{lead, 1};
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size())
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return std::nullopt;
        // For C2 A0 the lead leaves 2, and (2 << 6) | 0x20 gives 0xA0.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Indexed by sequence length, this rejects overlong forms: C0 AF would decode to 0x2F, below
    // the 0x80 that two bytes must reach.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return CodePoint{value, length};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Start of the code point that ends just before `end`, or `end` when the
// bytes there do not form one.
std::size_t previous_start(std::string_view text, std::size_t end) {
    // Steps back over continuation bytes to a lead byte. The decoded length must equal the
    // distance walked: in "A" followed by a stray 80, "A" is found at distance 2 but decodes to
    // length 1, so `end` comes back.
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        const std::size_t at = end - length;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        const auto cp = decode(text, at);
        return cp && cp->length == length ? at : end;
    }
    return end;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto cp = decode(text, begin);
        if (!cp || !is_white_space(cp->value))
            break;
        begin += cp->length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = previous_start(text, end);
        if (start == end || start < begin)
            break;
        // Needs no check for an empty result, since a start other than `end` has already been
        // decoded.
        const auto cp = decode(text, start);
        if (!is_white_space(cp->value))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto cp = decode(text, at);
        // An invalid byte advances by one, so decoding resumes at the very next byte.
        const std::size_t length = cp ? cp->length : 1;
        const bool control = cp && (cp->value < 0x20 || (cp->value >= 0x7F && cp->value <= 0x9F) ||
                                    cp->value == 0x2028 || cp->value == 0x2029);
        if (control)
            out += '_';
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

bool has_control_character(std::string_view text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

}  // namespace export_
