// The serialized form of everything that crosses the C boundary in a buffer:
// big-endian integers, nothing aligned, texts and sequences with a signed
// 32-bit count, optionals with a tag byte, enums as a 32-bit index from 1.
//
// The writer appends to a byte vector and fails only on a count that does not
// fit in an int32 (it throws: that ends the call as an unexpected failure).
// The reader keeps its first failure and reads nothing after it; it never
// reserves memory for more items than bytes remain.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "records.h"

namespace ffi::wire {

// Why a UTF-8 check failed, in the decoder's own words; nullopt when valid.
inline std::optional<std::string> utf8_error(std::string_view text) {
    // Read as unsigned, because the range tests below would fail for bytes from 0x80 up where char
    // is signed.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto cont = [&](std::size_t at) { return at < n && (s[at] & 0xC0) == 0x80; };
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 could only begin overlong forms and F5 upward would pass U+10FFFF, so they get
        // width 0, as does a continuation byte with no lead before it.
        const int width = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
        auto invalid = [&](int len) { return fmt::format("invalid utf-8 sequence of {} bytes from index {}", len, i); };
        auto incomplete = [&] { return fmt::format("incomplete utf-8 byte sequence from index {}", i); };
        if (width == 0) return invalid(1);
        if (i + 1 >= n) return incomplete();
        const unsigned char c = s[i + 1];
        // The second byte has a narrower range after four leads: E0 and F0 exclude overlong forms,
        // ED excludes the surrogates U+D800 to U+DFFF, and F4 excludes anything above U+10FFFF.
        bool second_ok = false;
        if (width == 2) second_ok = (c & 0xC0) == 0x80;
        else if (width == 3)
            second_ok = (b == 0xE0) ? (c >= 0xA0 && c <= 0xBF) : (b == 0xED) ? (c >= 0x80 && c <= 0x9F) : (c & 0xC0) == 0x80;
        else
            second_ok = (b == 0xF0) ? (c >= 0x90 && c <= 0xBF) : (b == 0xF4) ? (c >= 0x80 && c <= 0x8F) : (c & 0xC0) == 0x80;
        if (!second_ok) return invalid(1);
        for (int k = 2; k < width; ++k) {
            if (i + k >= n) return incomplete();
            // k is the number of good bytes before the bad one. E2 82 41 reports a sequence of 2
            // bytes from index 0, while E2 82 at the end of the text is reported as incomplete.
            if (!cont(i + k)) return invalid(k);
        }
        i += width;
    }
    return std::nullopt;
}

class Writer {
public:
    std::vector<std::uint8_t> bytes;

    template <std::integral T>
    void integer(T value) {
        using U = std::make_unsigned_t<T>;
        // Shifting the unsigned form takes the bytes from the highest down: an int32 of 258
        // becomes 00 00 01 02. The shift counter must stay signed, or its test against 0 would
        // never end the loop.
        U u = static_cast<U>(value);
        for (int shift = (sizeof(T) - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(u >> shift));
    }
    void count(std::size_t n) {
        // Tested before the narrowing cast, which would otherwise turn 2147483648 into a negative
        // count that the reader refuses.
        if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::length_error(fmt::format("count {} does not fit in the serialized form", n));
        integer(static_cast<std::int32_t>(n));
    }
    void raw(std::span<const std::uint8_t> data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    void raw(std::string_view data) {
        raw(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
    }
};

class Reader {
public:
    // Keeps a view, not a copy, so the bytes must outlive the reader and every span that take
    // returns.
    explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

    bool ok() const { return !failure_; }
    // Call only after ok() has returned false; with no failure recorded there is no text to refer
    // to.
    const std::string& failure() const { return *failure_; }
    std::size_t remaining() const { return data_.size() - pos_; }

    // Records the first failure only; every later read is a no-op.
    void fail(std::string text) {
        if (!failure_) failure_ = std::move(text);
    }
    // Guards every advance of pos_, so pos_ never passes the end and remaining() cannot wrap.
    // Comparing with the bytes left, rather than adding n to pos_, keeps a huge n from
    // overflowing.
    bool need(std::size_t n) {
        if (!ok()) return false;
        if (remaining() < n) {
            fail(fmt::format("not enough bytes remaining in buffer ({} < {})", remaining(), n));
            return false;
        }
        return true;
    }

    template <std::integral T>
    T integer() {
        // A failed read returns 0 and moves nothing. Since 0 is also a legal value, callers test
        // ok() before they act on the result.
        if (!need(sizeof(T))) return T{};
        std::make_unsigned_t<T> u = 0;
        for (std::size_t k = 0; k < sizeof(T); ++k) u = static_cast<decltype(u)>((u << 8) | data_[pos_ + k]);
        pos_ += sizeof(T);
        return static_cast<T>(u);
    }
    // A signed 32-bit count; a negative one cannot be a length.
    std::optional<std::size_t> count() {
        const auto n = integer<std::int32_t>();
        if (!ok()) return std::nullopt;
        if (n < 0) {
            fail("out of range integral type conversion attempted");
            return std::nullopt;
        }
        return static_cast<std::size_t>(n);
    }
    // An empty span means either a failure or a request for 0 bytes; only ok() tells them apart.
    std::span<const std::uint8_t> take(std::size_t n) {
        if (!need(n)) return {};
        auto run = data_.subspan(pos_, n);
        pos_ += n;
        return run;
    }
    // After a whole top-level value: bytes left over are a failure.
    void finish() {
        if (ok() && remaining() != 0)
            fail(fmt::format("junk data left in buffer after lifting (count: {})", remaining()));
    }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
    std::optional<std::string> failure_;
};

// --- Type traits over the schemas ---

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_sequence : std::false_type {};
template <class T> struct is_sequence<std::vector<T>> : std::true_type {};
// Bytes has its own branch in read and write, which moves it as one run instead of item by item.
template <> struct is_sequence<Bytes> : std::false_type {};

template <class T>
concept RecordType = requires { Schema<T>::fields; };
template <class T>
concept PlainEnum = std::is_enum_v<T> && requires { Schema<T>::variants; };
// A type that wraps a variant in a member called value; the alternative's position serves as its
// index in the serialized form.
template <class T>
concept FieldEnum = requires(T t) { t.value.index(); } && requires { Schema<T>::name; };

// --- Writing ---

template <class T> void write(Writer& w, const T& value);

template <class T>
void write(Writer& w, const T& value) {
    // The first matching branch is chosen at compile time. bool has to come before the integral
    // case, because it is an integral type itself and make_unsigned does not accept it.
    if constexpr (std::same_as<T, bool>) {
        w.integer<std::uint8_t>(value ? 1 : 0);
    } else if constexpr (std::integral<T>) {
        w.integer(value);
    } else if constexpr (std::same_as<T, double>) {
        w.integer(std::bit_cast<std::uint64_t>(value));
    } else if constexpr (std::same_as<T, std::string>) {
        w.count(value.size());
        w.raw(std::string_view(value));
    } else if constexpr (std::same_as<T, Bytes>) {
        w.count(value.size());
        w.raw(std::span<const std::uint8_t>(value));
    } else if constexpr (is_optional<T>::value) {
        // An empty optional is the single byte 00; an optional int32 of 5 is 01 00 00 00 05.
        w.integer<std::int8_t>(value ? 1 : 0);
        if (value) write(w, *value);
    } else if constexpr (is_sequence<T>::value) {
        w.count(value.size());
        for (const auto& item : value) write(w, item);
    } else if constexpr (PlainEnum<T>) {
        // Writes the enumerator's own value, and read accepts 1 up to the number of variants, so
        // enumerators must be numbered from 1 without gaps.
        w.integer(static_cast<std::int32_t>(value));
    } else if constexpr (FieldEnum<T>) {
        // The first alternative is written as 1. Reordering the variant's alternatives therefore
        // changes the serialized form.
        w.integer(static_cast<std::int32_t>(value.value.index() + 1));
        std::visit([&](const auto& variant) { write(w, variant); }, value.value);
    } else if constexpr (std::same_as<T, CoreError>) {
        w.integer(static_cast<std::int32_t>(value.kind));
        if (CoreError::carries_message(value.kind)) write(w, value.message);
    } else if constexpr (RecordType<T>) {
        // The fold runs from left to right, so the order of Schema<T>::fields is the order of the
        // bytes. No names or field counts are written; read must walk the same list.
        std::apply([&](const auto&... field) { (write(w, value.*(field.member)), ...); }, Schema<T>::fields);
    } else {
        static_assert(sizeof(T) == 0, "no serialized form for this type");
    }
}

// --- Reading ---

template <class T> T read(Reader& r);

// Turns a run-time index into a type: of all the alternatives only the one whose position equals
// index is read. The result starts as the first alternative, default-constructed, and stays so if
// nothing matches, so the caller checks the range first.
template <class Variant, std::size_t... I>
Variant read_alternative(Reader& r, std::size_t index, std::index_sequence<I...>) {
    Variant out;
    ((index == I ? (void)(out = read<std::variant_alternative_t<I, Variant>>(r)) : void()), ...);
    return out;
}

// Mirrors write branch by branch. After a failure it still returns some value, usually a default,
// which means nothing unless r.ok() holds.
template <class T>
T read(Reader& r) {
    if constexpr (std::same_as<T, bool>) {
        const auto b = r.integer<std::uint8_t>();
        if (r.ok() && b > 1) r.fail("unexpected byte for Boolean");
        return b == 1;
    } else if constexpr (std::integral<T>) {
        return r.integer<T>();
    } else if constexpr (std::same_as<T, double>) {
        return std::bit_cast<double>(r.integer<std::uint64_t>());
    } else if constexpr (std::same_as<T, std::string>) {
        const auto n = r.count();
        if (!n) return {};
        const auto run = r.take(*n);
        if (!r.ok()) return {};
        std::string text(reinterpret_cast<const char*>(run.data()), run.size());
        if (auto bad = utf8_error(text)) {
            r.fail(std::move(*bad));
            return {};
        }
        return text;
    } else if constexpr (std::same_as<T, Bytes>) {
        const auto n = r.count();
        if (!n) return {};
        const auto run = r.take(*n);
        // Needs no check of its own, since a failed take yields an empty run and so empty Bytes.
        return Bytes(run.begin(), run.end());
    } else if constexpr (is_optional<T>::value) {
        const auto tag = r.integer<std::int8_t>();
        if (!r.ok()) return std::nullopt;
        if (tag == 0) return std::nullopt;
        if (tag != 1) {
            r.fail("unexpected tag byte for Option");
            return std::nullopt;
        }
        auto inner = read<typename T::value_type>(r);
        // A failure inside the value drops the whole optional, so no half-read value is passed on.
        if (!r.ok()) return std::nullopt;
        return inner;
    } else if constexpr (is_sequence<T>::value) {
        const auto n = r.count();
        T items;
        if (!n) return items;
        // A count of 1,000,000 with 20 bytes left reserves room for 20 items; the loop then stops
        // at the first item that cannot be read.
        items.reserve(std::min(*n, r.remaining()));
        for (std::size_t k = 0; k < *n && r.ok(); ++k) items.push_back(read<typename T::value_type>(r));
        // Items read before the failure are discarded, so callers never see part of a sequence.
        if (!r.ok()) items.clear();
        return items;
    } else if constexpr (PlainEnum<T>) {
        const auto index = r.integer<std::int32_t>();
        if (!r.ok()) return T{};
        if (index < 1 || index > static_cast<std::int32_t>(std::size(Schema<T>::variants))) {
            r.fail(fmt::format("Invalid {} enum value: {}", Schema<T>::name, index));
            return T{};
        }
        return static_cast<T>(index);
    } else if constexpr (FieldEnum<T>) {
        using V = decltype(T::value);
        const auto index = r.integer<std::int32_t>();
        if (!r.ok()) return T{};
        if (index < 1 || index > static_cast<std::int32_t>(std::variant_size_v<V>)) {
            r.fail(fmt::format("Invalid {} enum value: {}", Schema<T>::name, index));
            return T{};
        }
        return T{read_alternative<V>(r, static_cast<std::size_t>(index - 1), std::make_index_sequence<std::variant_size_v<V>>{})};
    } else if constexpr (std::same_as<T, CoreError>) {
        const auto index = r.integer<std::int32_t>();
        if (!r.ok()) return {};
        // The upper bound is written out here, not taken from a table, so a case numbered above 11
        // needs this line changed with it.
        if (index < 1 || index > 11) {
            r.fail(fmt::format("Invalid CoreError enum value: {}", index));
            return {};
        }
        CoreError error{static_cast<CoreError::Case>(index), {}};
        if (CoreError::carries_message(error.kind)) error.message = read<std::string>(r);
        return error;
    } else if constexpr (RecordType<T>) {
        T value{};
        // Tests ok() before each field, so those after the first failure keep the defaults from
        // value{}.
        std::apply([&](const auto&... field) { ((r.ok() ? (void)(value.*(field.member) = read<std::remove_cvref_t<decltype(value.*(field.member))>>(r)) : void()), ...); },
                   Schema<T>::fields);
        return value;
    } else {
        static_assert(sizeof(T) == 0, "no serialized form for this type");
    }
}

// --- Top-level values: a buffer of their own ---

// A value's serialized form from the first byte, with nothing after it. A
// top-level text is its bytes alone, without a count.
template <class T>
std::vector<std::uint8_t> lower(const T& value) {
    Writer w;
    // The text "ab" is 61 62 here, but 00 00 00 02 61 62 as a field of a record.
    if constexpr (std::same_as<T, std::string>) w.raw(std::string_view(value));
    else write(w, value);
    // A member of a local is not moved implicitly on return, so without std::move the bytes would
    // be copied.
    return std::move(w.bytes);
}

// Reads one whole top-level value; bytes left over are a failure. A top-level
// text is taken as it is, without a UTF-8 check.
template <class T>
std::expected<T, std::string> lift(std::span<const std::uint8_t> data) {
    if constexpr (std::same_as<T, std::string>) {
        return std::string(reinterpret_cast<const char*>(data.data()), data.size());
    } else {
        Reader r(data);
        T value = read<T>(r);
        // Harmless after a failed read: finish adds nothing then, and the first failure is the one
        // returned.
        r.finish();
        if (!r.ok()) return std::unexpected(r.failure());
        return value;
    }
}

}  // namespace ffi::wire
