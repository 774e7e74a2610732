#include "device/backup_plist.h"

#include <cstdlib>
#include <cstring>

#include "base/plist_nesting.h"

namespace device::plist {

std::optional<std::string> string_of(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    // The text up to its first NUL, as the library keeps it: its copying
    // reader aborts the process on a text that holds a NUL, which
    // the phone's lists may.
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr) return std::nullopt;
    return std::string(text, strnlen(text, length));
}

std::optional<std::string> key_of(plist_t key) {
    if (key == nullptr || plist_get_node_type(key) != PLIST_KEY) return std::nullopt;
    // The library's only key reader aborts the process on a key that holds a
    // NUL. A binary list knows no keys, only texts: written alone, the key
    // reads back as a text.
    return string_of(parse(to_binary(key)).get());
}

std::optional<std::vector<std::uint8_t>> data_of(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &bytes, &length);
    std::vector<std::uint8_t> result(reinterpret_cast<std::uint8_t*>(bytes),
                                     reinterpret_cast<std::uint8_t*>(bytes) + length);
    std::free(bytes);
    return result;
}

std::optional<std::int64_t> integer_of(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return static_cast<std::int64_t>(value);
}

bool exceeds_int64(plist_t node) {
    auto value = integer_of(node);
    if (!value || *value >= 0) return false;
    // The reader gives such a value the same 64 bits as a negative one; only
    // its text form still shows it unsigned.
    return to_xml(node).find("<integer>-") == std::string::npos;
}

std::optional<double> real_of(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_REAL) return std::nullopt;
    double value = 0;
    plist_get_real_val(node, &value);
    return value;
}

plist_t item(plist_t dict, const char* key) {
    if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
    return plist_dict_get_item(dict, key);
}

plist_t element(plist_t array, std::uint32_t index) {
    if (index >= size_of_array(array)) return nullptr;
    return plist_array_get_item(array, index);
}

std::uint32_t size_of_array(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY) return 0;
    return plist_array_get_size(node);
}

Plist string(std::string_view text) { return Plist(plist_new_string(std::string(text).c_str())); }

Plist data(std::span<const std::uint8_t> bytes) {
    return Plist(plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Plist data(std::string_view bytes) { return Plist(plist_new_data(bytes.data(), bytes.size())); }

Plist integer(std::int64_t value) { return Plist(plist_new_uint(static_cast<uint64_t>(value))); }

Plist boolean(bool value) { return Plist(plist_new_bool(value ? 1 : 0)); }

Plist dict() { return Plist(plist_new_dict()); }

Plist array() { return Plist(plist_new_array()); }

void set(plist_t dict, const char* key, Plist value) { plist_dict_set_item(dict, key, value.release()); }

void append(plist_t array, Plist value) { plist_array_append_item(array, value.release()); }

std::string to_xml(plist_t node) {
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(node, &text, &length);
    if (text == nullptr) return {};
    std::string result(text, length);
    plist_to_xml_free(text);
    return result;
}

std::string to_binary(plist_t node) {
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    if (bytes == nullptr) return {};
    std::string result(bytes, length);
    plist_to_bin_free(bytes);
    return result;
}

Plist parse(std::span<const std::uint8_t> bytes) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Plist parse(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > UINT32_MAX) return nullptr;
    // The library recurses once per level; a hostile list would overflow the stack.
    if (!property_list::check_nesting(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())))
        return nullptr;
    plist_t node = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &node);
    return Plist(node);
}

}  // namespace device::plist
