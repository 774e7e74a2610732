#include "store/property_list.h"

#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/folder_file.h"
#include "base/plist_nesting.h"
#include "base/utf8.h"
#include "store/plist_dates.h"

namespace property_list {

namespace {

bool is_binary(ByteView bytes) {
    static constexpr std::uint8_t magic[] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    return bytes.size() >= sizeof magic && std::memcmp(bytes.data(), magic, sizeof magic) == 0;
}

}  // namespace

Result<Plist> parse(ByteView bytes) {
    if (bytes.size() > max_size)
        return fail(error::from_plist_error({.io = {}, .description = "property list larger than 16 MiB"}));
    // Measured before the library sees the bytes: it would recurse once per level.
    TRY_VOID(check_nesting(bytes));
    // Read on the text: the library's XML reader turns a text it cannot read
    // into another date. Such a date element is renamed "real" (a name of
    // the same length) before the library reads it, so that it becomes a
    // number: no date, and so absent wherever a date is read.
    std::optional<std::size_t> xml_dates;
    Bytes renamed;
    if (!is_binary(bytes)) {
        const XmlDates found = TRY(find_xml_dates({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
        xml_dates = found.readable;
        if (!found.unreadable_names.empty()) {
            renamed.assign(bytes.begin(), bytes.end());
            for (const std::size_t at : found.unreadable_names)
                std::memcpy(renamed.data() + at, "real", 4);
            bytes = renamed;
        }
    }
    plist_t raw = nullptr;
    if (!bytes.empty())
        plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()), &raw);
    if (!raw)
        return fail(error::from_plist_error({.io = {}, .description = "not a property list"}));
    Plist root(raw);
    // A date the text check did not see was read by the library alone.
    if (xml_dates && *xml_dates != count_dates(root.get()))
        return fail(error::Error::format("property list holds a malformed date"));
    return root;
}

Result<Plist> parse_dictionary(ByteView bytes) {
    Plist root = TRY(parse(bytes));
    if (!is(root.get(), PLIST_DICT))
        return fail(error::from_plist_error({.io = {}, .description = "property list root is not a dictionary"}));
    return root;
}

Result<Plist> read_dictionary(const std::filesystem::path& folder, const std::filesystem::path& name) {
    files::FolderFile file = TRY(files::FolderFile::open(folder, name));
    if (file.size() > max_size)
        return fail(error::Error::format(fmt::format("{} is larger than 16 MiB", utf8::lossy(name.native()))));
    const Bytes bytes = TRY(file.read_all());
    return parse_dictionary(bytes);
}

Plist copy(plist_t node) { return Plist(node ? plist_copy(node) : nullptr); }

bool is(plist_t node, plist_type type) { return node && plist_get_node_type(node) == type; }

plist_t item(plist_t dict, const char* key) {
    if (!is(dict, PLIST_DICT))
        return nullptr;
    return plist_dict_get_item(dict, key);
}

std::optional<std::uint64_t> array_size(plist_t array) {
    if (!is(array, PLIST_ARRAY))
        return std::nullopt;
    return plist_array_get_size(array);
}

plist_t element(plist_t array, std::uint64_t index) {
    auto size = array_size(array);
    if (!size || index >= *size)
        return nullptr;
    return plist_array_get_item(array, static_cast<std::uint32_t>(index));
}

std::optional<bool> boolean(plist_t node) {
    if (!is(node, PLIST_BOOLEAN))
        return std::nullopt;
    std::uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<std::string> string(plist_t node) {
    if (!is(node, PLIST_STRING))
        return std::nullopt;
    // The text up to its first NUL, as the library keeps it: its copying
    // reader aborts the process on a text that holds a NUL, which
    // a list from outside may.
    std::uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    if (!value)
        return std::string();
    return std::string(value, strnlen(value, length));
}

std::optional<Bytes> data(plist_t node) {
    if (!is(node, PLIST_DATA))
        return std::nullopt;
    std::uint64_t length = 0;
    const char* pointer = plist_get_data_ptr(node, &length);
    if (!pointer || length == 0)
        return Bytes();
    auto* begin = reinterpret_cast<const std::uint8_t*>(pointer);
    return Bytes(begin, begin + length);
}

std::optional<std::uint64_t> unsigned_integer(plist_t node) {
    if (!is(node, PLIST_UINT))
        return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return value;
}

std::optional<std::uint64_t> uid(plist_t node) {
    // XML lists write a UID as a dictionary whose only key is "CF$UID"; the
    // reader leaves that as a dictionary.
    if (is(node, PLIST_DICT) && plist_dict_get_size(node) == 1)
        return unsigned_integer(plist_dict_get_item(node, "CF$UID"));
    if (!is(node, PLIST_UID))
        return std::nullopt;
    std::uint64_t value = 0;
    plist_get_uid_val(node, &value);
    return value;
}

std::optional<std::int64_t> date_ms(plist_t node) { return date_value_ms(node); }

}  // namespace property_list
