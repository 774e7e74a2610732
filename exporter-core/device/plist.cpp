/*
 * Wraps libplist's C nodes for the device client. The makers return nodes in an owning handle, and
 * adding one to a dictionary or array passes that ownership to the container. The writers copy the
 * library's buffers into vectors, and the parser checks size and nesting before the library sees
 * the bytes. The readers check a node's type first and return copies, so their results outlive the
 * tree.
 */
#include "device/plist.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/plist_nesting.h"

namespace device {

Plist plist_dict() { return Plist(plist_new_dict()); }
Plist plist_array() { return Plist(plist_new_array()); }
// The value is passed as a C string, so it ends at its first NUL.
Plist plist_string(const std::string& value) { return Plist(plist_new_string(value.c_str())); }
Plist plist_uint(std::uint64_t value) { return Plist(plist_new_uint(value)); }
Plist plist_bool(bool value) { return Plist(plist_new_bool(value ? 1 : 0)); }
Plist plist_data(std::span<const std::uint8_t> value) {
    return Plist(plist_new_data(reinterpret_cast<const char*>(value.data()), value.size()));
}

// The handle lets go of the node because the dictionary frees its items itself; keeping it would
// free the node twice.
void plist_set(plist_t dict, const char* key, Plist value) { plist_dict_set_item(dict, key, value.release()); }
void plist_append(plist_t array, Plist value) { plist_array_append_item(array, value.release()); }

std::vector<std::uint8_t> plist_to_xml_bytes(plist_t node) {
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &text, &length);
    // If the library produced nothing, the pointer is null and the result is an empty vector.
    std::vector<std::uint8_t> out(text, text + (text ? length : 0));
    if (text) plist_to_xml_free(text);
    return out;
}

std::vector<std::uint8_t> plist_to_binary_bytes(plist_t node) {
    char* data = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &data, &length);
    std::vector<std::uint8_t> out(data, data + (data ? length : 0));
    // The buffer belongs to the library, so its own function releases it, after the copy above.
    if (data) plist_to_bin_free(data);
    return out;
}

Plist plist_parse(std::span<const std::uint8_t> bytes) {
    // The library takes a 32-bit length. Without this limit, an input of 4294967301 bytes would be
    // cast to a length of 5 and only its start parsed.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    // The library recurses once per level; a hostile list would overflow the stack.
    if (!property_list::check_nesting(bytes)) return nullptr;
    // Stays null when parsing fails, which gives the caller an empty handle.
    plist_t node = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &node);
    return Plist(node);
}

// The returned node is borrowed: it belongs to the dictionary and must not be freed or used after
// it. A null result is fine for the typed readers, which turn it into none.
plist_t plist_get(plist_t dict, const char* key) {
    if (!dict || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
    return plist_dict_get_item(dict, key);
}

std::optional<std::string> plist_string_value(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    // The text up to its first NUL, as the library keeps it: its copying
    // reader aborts the process on a text that holds a NUL, which
    // usbmuxd's and lockdown's answers may.
    std::uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    if (!value) return std::nullopt;
    // The length bounds the search for a NUL. A five-byte text "ab", NUL, "cd" gives "ab".
    return std::string(value, strnlen(value, length));
}

std::optional<std::vector<std::uint8_t>> plist_data_value(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
    char* value = nullptr;
    std::uint64_t length = 0;
    // Unlike the string pointer above, this is a copy made for the caller, hence the free below. A
    // data node without bytes gives an empty vector, not none.
    plist_get_data_val(node, &value, &length);
    std::vector<std::uint8_t> out(value, value + (value ? length : 0));
    std::free(value);
    return out;
}

std::optional<std::uint64_t> plist_uint_value(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return value;
}

// None and false are different answers: false means the node is a boolean that says no.
std::optional<bool> plist_bool_value(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<std::string> plist_get_string(plist_t dict, const char* key) { return plist_string_value(plist_get(dict, key)); }
std::optional<std::vector<std::uint8_t>> plist_get_data(plist_t dict, const char* key) {
    return plist_data_value(plist_get(dict, key));
}
std::optional<std::uint64_t> plist_get_uint(plist_t dict, const char* key) { return plist_uint_value(plist_get(dict, key)); }

}  // namespace device
