/*
 * Reduces a typed exhibit label to its bare designation through views into the label, copying only
 * the final result, and builds the title from that on each call.
 */
#include "export/exhibit_label.h"

#include <string_view>

#include "export/text.h"

namespace export_ {
namespace {

constexpr std::string_view straight_quote = "\"";
constexpr std::string_view left_quote = "\u201C";
constexpr std::string_view right_quote = "\u201D";

bool starts_with_word_exhibit(std::string_view text) {
    constexpr std::string_view word = "exhibit";
    // Keeps text[i] below in range; an empty label ends here.
    if (text.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

std::string_view strip_quotes(std::string_view text) {
    // Repeats until a full pass removes nothing, since one kind of quote can hide another: “"A"”
    // loses its curly pair in the first pass and its straight pair in the second.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::string_view quote : {straight_quote, left_quote, right_quote}) {
            if (text.starts_with(quote)) {
                text.remove_prefix(quote.size());
                changed = true;
            }
            // A lone quote is already gone as a prefix, so this sees empty text.
            if (text.ends_with(quote)) {
                text.remove_suffix(quote.size());
                changed = true;
            }
        }
    }
    return text;
}

}  // namespace

std::string ExhibitLabel::designation() const {
    std::string_view text = trim_unicode_space(label);
    // Only ASCII letters lower-case to the letters of "exhibit", so an ASCII
    // comparison is the same as comparing the lower-cased text.
    if (starts_with_word_exhibit(text))
        text = trim_unicode_space(text.substr(7));
    // The trim after the word exposes the quote: "Exhibit “B-3”" would otherwise still start with
    // a space.
    return std::string(strip_quotes(text));
}

std::string ExhibitLabel::title() const { return "Exhibit " + designation(); }

}  // namespace export_
