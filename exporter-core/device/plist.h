// Property lists as the device services speak them: an owning handle over
// libplist nodes and the few readers the client needs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "base/plist_owner.h"

namespace device {

using property_list::Plist;

Plist plist_dict();
Plist plist_array();
Plist plist_string(const std::string& value);
Plist plist_uint(std::uint64_t value);
Plist plist_bool(bool value);
Plist plist_data(std::span<const std::uint8_t> value);

// Adds or replaces `key` (insertion order is kept), taking ownership of `value`.
void plist_set(plist_t dict, const char* key, Plist value);
void plist_append(plist_t array, Plist value);

std::vector<std::uint8_t> plist_to_xml_bytes(plist_t node);
std::vector<std::uint8_t> plist_to_binary_bytes(plist_t node);
// XML or binary; none when the bytes are not a property list or nest deeper
// than property_list::max_nesting levels.
Plist plist_parse(std::span<const std::uint8_t> bytes);

// Typed readers of a dictionary's item; none when it is missing or of another type.
plist_t plist_get(plist_t dict, const char* key);
std::optional<std::string> plist_get_string(plist_t dict, const char* key);
std::optional<std::vector<std::uint8_t>> plist_get_data(plist_t dict, const char* key);
std::optional<std::uint64_t> plist_get_uint(plist_t dict, const char* key);

// Typed readers of one node.
std::optional<std::string> plist_string_value(plist_t node);
std::optional<std::vector<std::uint8_t>> plist_data_value(plist_t node);
std::optional<std::uint64_t> plist_uint_value(plist_t node);
std::optional<bool> plist_bool_value(plist_t node);

}  // namespace device
