// Contact names for the handles of the Messages database, from the phone's
// address book ("AddressBook.sqlitedb").
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"

namespace contacts {

// The normalised key of a phone number or e-mail address:
// - with an '@': the address trimmed of Unicode white space and fully
//   lower-cased;
// - otherwise its ASCII digits, the last 10 of them; absent below 4 digits.
// The last-10-digit rule is a heuristic: numbers of different countries with
// the same last 10 digits share a key.
std::optional<std::string> key(std::string_view text);

}  // namespace contacts

// Normalised handle key -> display name of the first address-book entry with
// that key. Immutable once loaded; an empty map is valid (no address book).
class Contacts {
public:
    Contacts() = default;
    explicit Contacts(std::unordered_map<std::string, std::string> names) : names_(std::move(names)) {}

    // Reads phone numbers and e-mail addresses with a person's name
    // ("First Last", else the organisation). Every failure is `Database`.
    static Result<Contacts> load(const std::filesystem::path& path);

    // The name stored under `contacts::key(handle)`, if any.
    std::optional<std::string_view> name_for(std::string_view handle) const;

    // Number of keys with a name (not of persons): the contact count.
    std::size_t size() const { return names_.size(); }
    const std::unordered_map<std::string, std::string>& names() const { return names_; }

private:
    std::unordered_map<std::string, std::string> names_;
};
