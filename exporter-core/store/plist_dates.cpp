/*
 * Reads dates in property lists from two sides: the raw XML text, and the nodes of a parsed list.
 * parse runs find_xml_dates before the library sees an XML list, renames the elements at the
 * offsets it returns, and afterwards compares its readable count with count_dates on the parsed
 * tree. date_value_ms works on a single node of either format, going through stored_seconds and
 * then a range check. The functions share no state, so the only order that matters is the one
 * parse keeps.
 */
#include "store/plist_dates.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "store/property_list.h"

namespace property_list {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the reference date of property lists.
constexpr double reference_date_unix_s = 978307200;
// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z as Unix seconds.
constexpr double earliest_unix_s = -62135596800.0;
constexpr double end_unix_s = 253402300800.0;

// Shared by the three refusals in find_xml_dates. parse gives the same text when its two counts of
// dates differ, so callers see one error for both.
constexpr const char* malformed_date = "property list holds a malformed date";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Quotes and angle brackets end a name as well as white space, so the scan stops at the tag's own
// syntax. "dates" is read whole and so does not match "date".
bool ends_name(char c) { return is_space(c) || c == '/' || c == '>' || c == '<' || c == '"' || c == '\''; }

// The number of `width` digits at `at`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t width) {
    // The caller must make sure that at + width lies within the text, as nothing is checked here.
    // At most four digits are asked for, so the int cannot overflow.
    int value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The buffer belongs to the library's allocator and goes back through its own function on every
// return path.
struct BinFree {
    void operator()(char* bytes) const { plist_to_bin_free(bytes); }
};

// The seconds since 2001 that the library keeps for a date node: its binary
// writer puts a lone date after the "bplist00" header as the marker 0x33 and
// the 64-bit float, big-endian.
std::optional<double> stored_seconds(plist_t node) {
    if (!is(node, PLIST_DATE))
        return std::nullopt;
    const Plist lone = copy(node);
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(lone.get(), &raw, &length);
    const std::unique_ptr<char, BinFree> bytes(raw);
    // 17 bytes are the 8 of the header, the marker at index 8 and the float at 9 to 16. The length
    // is tested before raw[8] is read.
    if (!bytes || length < 17 || static_cast<unsigned char>(raw[8]) != 0x33)
        return std::nullopt;
    std::uint64_t bits = 0;
    // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over the
    // bits already gathered.
    for (int i = 9; i < 17; ++i)
        bits = (bits << 8) | static_cast<unsigned char>(raw[i]);
    return std::bit_cast<double>(bits);
}

}  // namespace

std::optional<std::int64_t> xml_date_seconds(std::string_view text) {
    // The size test comes first, which makes the fixed indexes here and in the digits calls valid.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // digits gives -1 for a non-digit, so the lower bounds also catch text that is no number.
    // Month and day get their upper bounds from date.ok(), which knows the month lengths:
    // 2023-02-29 is refused there.
    if (year < 1 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok())
        return std::nullopt;
    const sys_seconds instant = sys_days(date) + hours(hour) + minutes(minute) + seconds(second);
    return instant.time_since_epoch().count();
}

Result<XmlDates> find_xml_dates(std::string_view xml) {
    XmlDates dates;
    std::size_t pos = 0;
    // Without a terminator the position goes to the end of the text, which ends the main loop.
    auto skip_past = [&](std::string_view terminator) {
        const std::size_t end = xml.find(terminator, pos);
        pos = end == std::string_view::npos ? xml.size() : end + terminator.size();
    };
    while ((pos = xml.find('<', pos)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(pos);
        if (rest.starts_with("<!--")) {
            skip_past("-->");
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            skip_past("]]>");
            continue;
        }
        // Tested after comments and CDATA, which also begin with "<!" but may hold a ">" before
        // their real end.
        if (rest.starts_with("<!") || rest.starts_with("<?")) {
            skip_past(">");
            continue;
        }
        std::size_t at = pos + 1;
        while (at < xml.size() && is_space(xml[at]))
            ++at;
        const std::size_t name_start = at;
        while (at < xml.size() && !ends_name(xml[at]))
            ++at;
        pos = at;
        // An end tag gives an empty name, because "/" ends a name at once, and so it is passed
        // over here.
        if (xml.substr(name_start, at - name_start) != "date")
            continue;

        // The rest of the start tag, read with quotes.
        char quote = 0;
        while (at < xml.size() && (quote || xml[at] != '>')) {
            // Inside quotes only the same quote character closes the value, so a ">" or the other
            // kind of quote there is plain data.
            if (quote ? xml[at] == quote : xml[at] == '"' || xml[at] == '\'')
                quote = quote ? 0 : xml[at];
            ++at;
        }
        if (at >= xml.size())
            return fail(error::Error::format(malformed_date));
        if (xml[at - 1] == '/') {
            dates.unreadable_names.push_back(name_start);  // an empty element
            pos = at + 1;
            continue;
        }
        const std::size_t text_start = at + 1;
        const std::size_t text_end = xml.find('<', text_start);
        if (text_end == std::string_view::npos || !xml.substr(text_end).starts_with("</date"))
            return fail(error::Error::format(malformed_date));
        // Six is the length of "</date". Only white space may stand before the ">", so "</dates>"
        // is refused.
        at = text_end + 6;
        while (at < xml.size() && is_space(xml[at]))
            ++at;
        if (at >= xml.size() || xml[at] != '>')
            return fail(error::Error::format(malformed_date));
        if (xml_date_seconds(xml.substr(text_start, text_end - text_start))) {
            ++dates.readable;
        } else {
            dates.unreadable_names.push_back(name_start);
            // Both names must be recorded, or the renamed tags would not match. For
            // "<date>hello</date>" the offsets are 1 and 13.
            dates.unreadable_names.push_back(text_end + 2);
        }
        pos = at + 1;
    }
    return dates;
}

std::optional<std::int64_t> date_value_ms(plist_t node) {
    const std::optional<double> seconds = stored_seconds(node);
    if (!seconds)
        return std::nullopt;
    const double unix_s = *seconds + reference_date_unix_s;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. It
    // must precede the casts, since converting a double outside the integer's range is undefined.
    if (!(unix_s >= earliest_unix_s && unix_s < end_unix_s))
        return std::nullopt;
    // The offset is added as an integer, after rounding. A stored -0.0005 s floors to -1 ms and
    // gives 978307199999.
    return static_cast<std::int64_t>(std::floor(*seconds * 1000)) +
           static_cast<std::int64_t>(reference_date_unix_s) * 1000;
}

std::size_t count_dates(plist_t node) {
    if (is(node, PLIST_DATE))
        return 1;
    std::size_t count = 0;
    if (is(node, PLIST_ARRAY)) {
        const std::uint32_t size = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < size; ++i)
            count += count_dates(plist_array_get_item(node, i));
    } else if (is(node, PLIST_DICT)) {
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        // The caller owns the iterator, which is released with free.
        const std::unique_ptr<void, decltype(&std::free)> owned(iter, &std::free);
        for (;;) {
            plist_t value = nullptr;
            // No key asked for: the library's key reader aborts on a key that holds a NUL.
            plist_dict_next_item(node, iter, nullptr, &value);
            if (!value)
                break;
            count += count_dates(value);
        }
    }
    return count;
}

}  // namespace property_list
