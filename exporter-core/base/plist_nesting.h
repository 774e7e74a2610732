// How deeply a property list nests, measured on its bytes before any parser
// sees them.
//
// The property-list library parses and frees arrays and dictionaries by
// recursion, one stack frame per level: some 200,000 nested arrays overflow
// the stack and crash the process. Real lists nest a handful of levels (a
// keyed archive flattens its objects into one array), so every list that
// comes from outside (backup files, Manifest.db records, the phone, usbmuxd)
// is measured first and refused beyond `max_nesting` levels.
//
// A binary list may also refer to one member many times, and the library
// copies the member for every reference: a few hundred bytes of arrays that
// each hold the next one twice would become billions of values. A list that
// would become more values than `max_values` of its size is refused too.
//
// The measure errs on the deep side: it never reports less nesting than the
// library would build from the same bytes, and a binary list whose objects
// refer to themselves counts as infinitely deep. Bytes that are no property
// list at all measure shallow and are left to the parser to reject.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"
#include "base/result.h"

namespace property_list {

inline constexpr std::size_t max_nesting = 256;

// Levels of arrays, dictionaries and sets in `bytes` (a binary list when they
// begin with "bplist00", XML otherwise): 0 for a lone value, 1 for a flat
// array. Counting stops past `limit`: any deeper list gives `limit` + 1.
std::size_t nesting_depth(ByteView bytes, std::size_t limit = max_nesting);

// How many values the library may build from a list of these bytes: twice
// their count, and some room for small lists. A list without repeated
// containers builds at most one value per byte.
std::uint64_t max_values(ByteView bytes);

// The guard run before parsing. Format "property list nests deeper than 256
// levels", or "property list repeats its members beyond its size".
Result<void> check_nesting(ByteView bytes);

}  // namespace property_list
