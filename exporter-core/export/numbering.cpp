/*
 * Turns a page's 0-based index into its printed label or its CSV cell. Sums are made in 128 bits,
 * so a start near the 64-bit limit still gives the true number, and both methods share one Bates
 * formatter, so label and cell agree.
 */
#include "export/numbering.h"

#include <algorithm>

namespace export_ {
namespace {

using Wide = unsigned __int128;

std::string decimal(Wide value) {
    std::string digits;
    // The body runs once even for zero, which gives "0" and not an empty string.
    do {
        digits += static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string bates_label(const Numbering::Bates& bates, std::uint64_t index) {
    const std::string number = decimal(Wide{bates.start} + index);
    const std::size_t width = std::min(bates.digits, Numbering::max_digits);
    std::string label = bates.prefix;
    // Keeps the unsigned subtraction from wrapping: at width 6, 42 gets four zeros and 1234567
    // none.
    if (number.size() < width)
        label.append(width - number.size(), '0');
    return label + number;
}

}  // namespace

std::optional<std::string> Numbering::label(std::uint64_t index) const {
    if (const auto* bates = std::get_if<Bates>(&scheme))
        return bates_label(*bates, index);
    if (const auto* pages = std::get_if<Pages>(&scheme))
        return "Page " + decimal(Wide{pages->start} + index);
    return std::nullopt;
}

std::string Numbering::page_cell(std::uint64_t index) const {
    if (const auto* bates = std::get_if<Bates>(&scheme))
        return bates_label(*bates, index);
    if (const auto* pages = std::get_if<Pages>(&scheme))
        return decimal(Wide{pages->start} + index);
    // Widened before adding, so the largest index does not wrap to 0.
    return decimal(Wide{index} + 1);
}

}  // namespace export_
