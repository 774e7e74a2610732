/*
 * Builds a map from normalised handle key to display name out of address-book rows, and answers
 * name lookups from it. Loading and lookup both pass their text through the same key function, so
 * differently written forms of one number can meet. Rows that yield no name or no key are skipped,
 * while a failed read ends the load with its error.
 */
#include "store/contacts.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/utf8.h"
#include "store/sqlite.h"

namespace contacts {

std::optional<std::string> key(std::string_view text) {
    if (text.find('@') != std::string_view::npos) {
        std::string_view trimmed = utf8::trim_white_space(text);
        auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
        unicode.toLower(icu::Locale::getRoot());
        std::string lowered;
        unicode.toUTF8String(lowered);
        return lowered;
    }
    std::string digits;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    }
    if (digits.size() < 4)
        return std::nullopt;
    // "+1 (555) 000-1234" gives 15550001234, cut to 5550001234, the key of the number written
    // without its country code.
    if (digits.size() > 10)
        digits.erase(0, digits.size() - 10);
    return digits;
}

}  // namespace contacts

namespace {

constexpr std::int64_t phone_property = 3;
constexpr std::int64_t email_property = 4;

// Ordered so that the same address book always gives the same winner when
// several entries share a key.
constexpr const char* contacts_sql =
    "SELECT p.First, p.Last, p.Organization, mv.property, mv.value\n"
    "FROM ABPerson p JOIN ABMultiValue mv ON mv.record_id = p.ROWID\n"
    "WHERE mv.property IN (?1, ?2) AND mv.value IS NOT NULL\n"
    "ORDER BY p.ROWID, mv.ROWID";

}  // namespace

Result<Contacts> Contacts::load(const std::filesystem::path& path) {
    auto connection = TRY(messages::open_readonly(path));
    TRY_VOID(sqlite::require_tables(connection, {"ABPerson", "ABMultiValue"}));
    auto statement = TRY(connection.prepare(contacts_sql));
    TRY_VOID(statement.bind(1, phone_property));
    TRY_VOID(statement.bind(2, email_property));

    std::unordered_map<std::string, std::string> names;
    while (TRY(statement.step())) {
        auto first = TRY(statement.opt_text(0));
        auto last = TRY(statement.opt_text(1));
        auto organization = TRY(statement.opt_text(2));
        auto value = TRY(statement.text(4));

        std::string name;
        if (first && !first->empty())
            name = *first;
        if (last && !last->empty())
            name += name.empty() ? *last : " " + *last;
        if (name.empty()) {
            // A nameless entry is skipped before it can claim a key, so a later entry with a name
            // may still take it.
            if (!organization || organization->empty())
                continue;
            name = *organization;
        }
        auto handle_key = contacts::key(value);
        if (!handle_key)
            continue;
        // An existing key keeps its name, so the person with the lowest ROWID wins.
        names.try_emplace(std::move(*handle_key), std::move(name));
    }
    return Contacts(std::move(names));
}

std::optional<std::string_view> Contacts::name_for(std::string_view handle) const {
    auto handle_key = contacts::key(handle);
    if (!handle_key)
        return std::nullopt;
    auto it = names_.find(*handle_key);
    if (it == names_.end())
        return std::nullopt;
    // The view points into the map's own string, so it must not outlive this object.
    return std::string_view(it->second);
}
