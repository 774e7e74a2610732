// Owning handles and typed reads over libplist (binary and XML lists).
//
// The getters take borrowed nodes, check the node's type first and give
// nothing when the node is absent or of another type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <plist/plist.h>

#include "base/bytes.h"
#include "base/plist_owner.h"
#include "base/result.h"

namespace property_list {

// The largest property list read or parsed. Real ones (a Manifest.plist
// with its keybag, a file's archived record) stay far below a megabyte; a
// larger one is refused before any of it is read, so that a huge or sparse
// file costs no memory.
inline constexpr std::uint64_t max_size = std::uint64_t{16} << 20;

// Parses binary or XML bytes; malformed input, a list larger than
// `max_size` or one that nests deeper than property_list::max_nesting levels
// gives Format. A date that is no instant of the years 1 to 9999 does not:
// it reads as absent (see store/plist_dates.h).
Result<Plist> parse(ByteView bytes);
// As `parse`, and the root must be a dictionary.
Result<Plist> parse_dictionary(ByteView bytes);
// Reads and parses the file `name` inside a folder from outside, as
// files::FolderFile reads it; its root must be a dictionary. A file that
// cannot be read gives its I/O error (a missing file, a link or a file that
// is not regular: NotFound); a file larger than `max_size` gives Format
// "{name} is larger than 16 MiB" without being read; bad content: Format.
Result<Plist> read_dictionary(const std::filesystem::path& folder, const std::filesystem::path& name);

// A deep copy owned by the caller.
Plist copy(plist_t node);

bool is(plist_t node, plist_type type);
// The dictionary's item, or null when `dict` is not a dictionary or lacks it.
plist_t item(plist_t dict, const char* key);
// The array's element, or null when out of range or not an array.
plist_t element(plist_t array, std::uint64_t index);
std::optional<std::uint64_t> array_size(plist_t array);

std::optional<bool> boolean(plist_t node);
std::optional<std::string> string(plist_t node);
std::optional<Bytes> data(plist_t node);
std::optional<std::uint64_t> unsigned_integer(plist_t node);
// A UID, also in its XML form {"CF$UID": n}.
std::optional<std::uint64_t> uid(plist_t node);
// A date as milliseconds since the Unix epoch, at its full value; the part
// below a millisecond is dropped toward the earlier instant. Nothing for a
// date that is no instant of the years 1 to 9999.
std::optional<std::int64_t> date_ms(plist_t node);

}  // namespace property_list
