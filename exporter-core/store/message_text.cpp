/*
 * Turns a message's plain text or its archived body into the string a reader sees. message_text
 * picks one source, falling back to decode_attributed_body, then strips placeholders and trims.
 * The decoder moves forward from header to class name, marker and length, and returns nothing at
 * the first check that fails, so what it returns is valid UTF-8 lying wholly inside the input.
 */
#include "store/message_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/utf8.h"

namespace messages {

std::optional<std::string> message_text(const std::optional<std::string>& text,
                                        const std::optional<std::vector<std::uint8_t>>& attributed_body) {
    std::optional<std::string> candidate;
    if (text && !text->empty())
        candidate = *text;
    else if (attributed_body)
        candidate = decode_attributed_body(*attributed_body);
    if (!candidate)
        return std::nullopt;

    static constexpr std::string_view object_replacement = "\xEF\xBF\xBC";  // U+FFFC
    std::string cleaned;
    cleaned.reserve(candidate->size());
    std::string_view rest = *candidate;
    for (std::size_t at; (at = rest.find(object_replacement)) != std::string_view::npos;) {
        cleaned.append(rest.substr(0, at));
        rest.remove_prefix(at + object_replacement.size());
    }
    cleaned.append(rest);

    // Trimming has to follow the removal: in "  Hello " plus U+FFFC, the last space only reaches
    // the end once the placeholder is gone.
    std::string_view trimmed = utf8::trim_white_space(cleaned);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> decode_attributed_body(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t header[] = {0x04, 0x0B, 's', 't', 'r', 'e', 'a', 'm', 't', 'y', 'p', 'e', 'd'};
    static constexpr std::string_view class_name = "NSString";
    const std::size_t n = bytes.size();
    if (n < sizeof header || std::memcmp(bytes.data(), header, sizeof header) != 0)
        return std::nullopt;

    const auto* first = reinterpret_cast<const char*>(bytes.data());
    std::string_view all(first, n);
    std::size_t i = all.find(class_name);
    if (i == std::string_view::npos)
        return std::nullopt;
    const std::size_t after = i + class_name.size();
    if (after == n)
        return std::nullopt;

    // The string's '+' marker follows the class name within 16 bytes.
    const std::size_t search_end = std::min(i + 24, n);
    // With the class name at 13, the search covers positions 21 to 36.
    std::size_t k = after;
    while (k < search_end && bytes[k] != 0x2B)
        ++k;
    if (k >= search_end || k + 1 >= n)
        return std::nullopt;

    std::uint64_t length = 0;
    std::size_t start = 0;
    const std::uint8_t tag = bytes[k + 1];
    // Two little-endian length bytes follow this tag: 2C 01 gives 0x2C + 0x100 = 300.
    if (tag == 0x81) {
        if (k + 3 >= n)
            return std::nullopt;
        length = bytes[k + 2] | (std::uint64_t{bytes[k + 3]} << 8);
        start = k + 4;
    } else if (tag == 0x82) {
        if (k + 5 >= n)
            return std::nullopt;
        // The top byte is widened to unsigned first, since 0x80 or more shifted by 24 would not
        // fit a signed int.
        auto raw = static_cast<std::uint32_t>(bytes[k + 2] | (bytes[k + 3] << 8) | (bytes[k + 4] << 16) |
                                              (std::uint32_t{bytes[k + 5]} << 24));
        if (static_cast<std::int32_t>(raw) < 0)
            return std::nullopt;
        length = raw;
        start = k + 6;
    } else if (tag <= 0x7F) {
        length = tag;
        start = k + 2;
    } else {
        return std::nullopt;
    }
    // Checking start first keeps n - start from wrapping below zero.
    if (start > n || length > n - start)
        return std::nullopt;
    std::string_view text(first + start, static_cast<std::size_t>(length));
    if (!utf8::is_valid(text))
        return std::nullopt;
    return std::string(text);
}

}  // namespace messages
