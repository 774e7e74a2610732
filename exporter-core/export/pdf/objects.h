// PDF objects as values: what the reader returns and the finisher writes
// back. A dictionary keeps its keys in the order they were read, so a
// rewritten dictionary differs from the original only where it was changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pdf {

struct Object;
struct Entry;

struct Null {
    bool operator==(const Null&) const = default;
};
// A name without its slash, with #xx escapes decoded.
struct Name {
    std::string text;
    bool operator==(const Name&) const = default;
};
// The bytes of a literal or hexadecimal string, escapes decoded.
struct String {
    std::string bytes;
    bool operator==(const String&) const = default;
};
struct Ref {
    std::uint32_t number = 0;
    std::uint16_t generation = 0;
    bool operator==(const Ref&) const = default;
};
using Array = std::vector<Object>;

struct Dictionary {
    std::vector<Entry> entries;

    // The value of `key` (a name without its slash), or nullptr.
    const Object* find(std::string_view key) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // Replaces the value of `key` where it is, or appends the key.
    void set(std::string_view key, Object value);
};

struct Object {
    std::variant<Null, bool, long long, double, Name, String, Array, Dictionary, Ref> value;

    template <typename T>
    const T* as() const { return std::get_if<T>(&value); }
    template <typename T>
    T* as() { return std::get_if<T>(&value); }
    bool is_name(std::string_view name) const;
};

struct Entry {
    std::string key;
    Object value;
};

// The object in PDF syntax, on one line. Strings that are not plain
// printable ASCII are written in hexadecimal.
std::string serialize(const Object& object);

// A text string as PDF carries it for document information: plain ASCII as
// it is, anything else as UTF-16BE with a byte order mark.
String text_string(std::string_view utf8);
// A text string's bytes as UTF-8: UTF-16BE or UTF-8 when they begin with
// their byte order mark, PDFDocEncoding otherwise. Bytes that encode
// nothing become U+FFFD.
std::string text_string_utf8(std::string_view bytes);

}  // namespace pdf
