// Property-list values as the phone's services exchange them: an owning
// handle and typed reads that give nothing for a value of the wrong type.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/plist.h"

namespace device {
namespace plist {

// Readers: nothing when the node is null or of another type.
std::optional<std::string> string_of(plist_t node);
// A dictionary's key node, read like a text.
std::optional<std::string> key_of(plist_t key);
std::optional<std::vector<std::uint8_t>> data_of(plist_t node);
// An integer node as signed (the reader keeps negative numbers as their two's complement).
std::optional<std::int64_t> integer_of(plist_t node);
// Whether an integer node holds a value above the signed 64-bit range,
// which `integer_of` cannot tell from a negative one.
bool exceeds_int64(plist_t node);
std::optional<double> real_of(plist_t node);

// Null for a missing key or a node that is not a dictionary.
plist_t item(plist_t dict, const char* key);
// Null past the end or for a node that is not an array.
plist_t element(plist_t array, std::uint32_t index);
std::uint32_t size_of_array(plist_t node);

// Builders.
Plist string(std::string_view text);
Plist data(std::span<const std::uint8_t> bytes);
Plist data(std::string_view bytes);
Plist integer(std::int64_t value);
Plist boolean(bool value);
Plist dict();
Plist array();
// Takes ownership of `value`.
void set(plist_t dict, const char* key, Plist value);
void append(plist_t array, Plist value);

// Serialized forms; an empty result means the serializer failed.
std::string to_xml(plist_t node);
std::string to_binary(plist_t node);
// Parses XML or binary; null when the bytes are not a property list or nest
// deeper than property_list::max_nesting levels.
Plist parse(std::span<const std::uint8_t> bytes);
Plist parse(std::string_view bytes);

}  // namespace plist
}  // namespace device
