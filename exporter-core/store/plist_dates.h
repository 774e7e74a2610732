// The dates of property lists, read at their full value.
//
// The property-list library hands a date out as 32-bit seconds from 2001,
// which pins every date outside December 1933 to January 2069 to one of
// those two ends, and its XML reader turns any text it cannot read ("hello",
// "2024-13-45") into some other date without a word. So an XML list's date
// texts are checked here on the bytes, before the library reads them, and a
// date's value is taken from the library's binary writer, which keeps the
// whole 64-bit float that the binary format stores.
//
// A date has a value when it is an instant of the years 1 to 9999, the years
// that the XML format's four-digit text can name. Any other date (a float
// that is no number, infinite or beyond those years, an XML text that names
// no instant) is absent where it is read, and the rest of the list is read
// as usual: one odd date never costs a whole list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <plist/plist.h>

#include "base/result.h"

namespace property_list {

// An XML date text in the format's one form, "YYYY-MM-DDTHH:MM:SSZ" (UTC,
// whole seconds, a day and time that exist), as Unix seconds; nothing for
// any other text.
std::optional<std::int64_t> xml_date_seconds(std::string_view text);

// The date elements of an XML list, found on its text the way the nesting
// measure finds containers (comments, CDATA sections, processing
// instructions and declarations skipped).
struct XmlDates {
    // Elements whose text is a date in the format's form.
    std::size_t readable = 0;
    // For every other date element, where the name "date" stands in its
    // start tag and in its end tag (an empty element has only the first):
    // offsets into the text.
    std::vector<std::size_t> unreadable_names;
};
// Format "property list holds a malformed date" when a date element holds
// anything but text, or its text is not followed by its end tag.
Result<XmlDates> find_xml_dates(std::string_view xml);

// The date node's value as Unix milliseconds (the part below a millisecond
// dropped toward the earlier instant); nothing when the node is no date or
// its value is not an instant of the years 1 to 9999.
std::optional<std::int64_t> date_value_ms(plist_t node);

// How many date nodes a parsed list holds. The list's nesting must have
// been checked: the walk recurses once per level.
std::size_t count_dates(plist_t root);

}  // namespace property_list
