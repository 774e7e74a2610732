// Completing fetched messages: their attachments and the standing reactions.
#include <algorithm>
#include <map>

#include <sqlite3.h>

#include <fmt/format.h>

#include "store/messages_db.h"
#include "store/messages_time.h"
#include "store/reactions.h"

namespace messages {

// Only the last three digits choose the emoji, so an added reaction and its removal map alike:
// 2001 and 3001 both give 1, thumbs up. Kind 6 brings its own emoji and falls back to a plain face
// when the row has none.
std::string reaction_emoji(std::int64_t type, const std::optional<std::string>& custom_emoji) {
    switch (type % 1000) {
        case 0: return "\u2764\uFE0F";      // red heart
        case 1: return "\U0001F44D";        // thumbs up
        case 2: return "\U0001F44E";        // thumbs down
        case 3: return "\U0001F602";        // tears of joy
        case 4: return "\u203C\uFE0F";      // double exclamation
        case 5: return "\u2753";            // question mark
        case 6: return custom_emoji ? *custom_emoji : std::string("\U0001F642");  // slightly smiling face
        case 7: return "\U0001F3F7\uFE0F";  // label (sticker)
        default: return "\u2022";           // bullet
    }
}

// Cuts everything up to the last slash or colon: "p:0/ABC" and "bp:ABC" both give "ABC", and a
// text with neither is returned whole. The result is a view into the argument and must not outlive
// it.
std::string_view reaction_target(std::string_view associated_guid) {
    std::size_t cut = associated_guid.find_last_of("/:");
    return cut == std::string_view::npos ? associated_guid : associated_guid.substr(cut + 1);
}

}  // namespace messages

namespace {

constexpr const char* attachments_sql =
    "SELECT a.ROWID, a.filename, a.transfer_name, a.mime_type, a.total_bytes\n"
    "FROM attachment a JOIN message_attachment_join maj ON maj.attachment_id = a.ROWID\n"
    "WHERE maj.message_id = ?1 ORDER BY a.ROWID";

// Has to list the same columns in the same order as attachments_sql, since read_attachment_row
// reads both by position.
constexpr const char* attachment_sql =
    "SELECT ROWID, filename, transfer_name, mime_type, total_bytes FROM attachment WHERE ROWID = ?1";

// The texts stay empty when the column is NULL, while a missing byte count becomes 0, so callers
// cannot tell an unknown size from an empty file.
Result<messages::Attachment> read_attachment_row(const sqlite::Statement& row) {
    messages::Attachment attachment;
    attachment.id = TRY(row.int64(0));
    attachment.filename = TRY(row.opt_text(1));
    attachment.transfer_name = TRY(row.opt_text(2));
    attachment.mime_type = TRY(row.opt_text(3));
    attachment.total_bytes = TRY(row.opt_int64(4)).value_or(0);
    return attachment;
}

}  // namespace

// Attachments come first because that step takes the list over from `fetched`; the reactions are
// then added in place. An empty list skips the reaction queries altogether.
Result<std::vector<messages::Message>> MessagesDb::complete(std::int64_t chat_id, Fetched fetched) {
    std::vector<messages::Message> list = TRY(with_attachments(std::move(fetched)));
    if (!list.empty())
        TRY_VOID(attach_reactions(chat_id, list));
    return list;
}

// has_attachments runs parallel to the messages by index, so the list must keep its order and
// length here. Messages without the flag cost no query.
Result<std::vector<messages::Message>> MessagesDb::with_attachments(Fetched fetched) {
    std::vector<messages::Message> list = std::move(fetched.messages);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (fetched.has_attachments[i])
            list[i].attachments = TRY(attachments_for(list[i].id));
    return list;
}

Result<std::vector<messages::Attachment>> MessagesDb::attachments_for(std::int64_t message_id) {
    auto statement = TRY(conn_.cached(attachments_sql));
    TRY_VOID(statement->bind(1, message_id));
    std::vector<messages::Attachment> list;
    while (TRY(statement->step()))
        list.push_back(TRY(read_attachment_row(*statement)));
    return list;
}

// An unknown id is an empty optional, not an error; errors are kept for a statement that fails.
Result<std::optional<messages::Attachment>> MessagesDb::attachment(std::int64_t id) {
    auto statement = TRY(conn_.cached(attachment_sql));
    TRY_VOID(statement->bind(1, id));
    if (!TRY(statement->step()))
        return std::nullopt;
    return TRY(read_attachment_row(*statement));
}

Result<void> MessagesDb::attach_reactions(std::int64_t chat_id, std::vector<messages::Message>& list) {
    // Reactions are read from the earliest dated message of the list on, in
    // Unix milliseconds like every other time bound. An undated message (which
    // always sorts first) must not drop the list's reactions; a list without
    // any dated message reads the chat's reactions without a lower bound.
    std::optional<std::int64_t> lower_bound;
    // Finds the earliest date and passes over undated messages: dates of none, 500 and 300 give a
    // bound of 300.
    for (const auto& message : list) {
        if (message.date_ms && (!lower_bound || *message.date_ms < *lower_bound))
            lower_bound = message.date_ms;
    }
    // The keys are views into the guids of `list`, so the list must not grow, shrink or change its
    // guids while this map is in use. If two messages share a guid, the later position wins.
    std::unordered_map<std::string_view, std::size_t> position_of;
    for (std::size_t i = 0; i < list.size(); ++i)
        position_of.insert_or_assign(std::string_view(list[i].guid), i);
    return attach_reactions(chat_id, list, lower_bound, position_of);
}

// Replays the chat's reactions in date order and keeps one slot for each pair of message and
// sender, which a later reaction overwrites and a removal empties. What still stands at the end is
// appended to the messages. `position_of` must map guids to positions in this same `list`.
Result<void> MessagesDb::attach_reactions(std::int64_t chat_id, std::vector<messages::Message>& list,
                                          std::optional<std::int64_t> lower_bound,
                                          const std::unordered_map<std::string_view, std::size_t>& position_of) {
    // A database without this column gets a literal NULL in its place, so the columns after it
    // keep their positions.
    const char* emoji = schema_.has("associated_message_emoji") ? "m.associated_message_emoji" : "NULL";
    std::string sql = fmt::format(
        "SELECT m.associated_message_guid, m.associated_message_type, {}, m.is_from_me, m.handle_id\n"
        "FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID\n"
        "WHERE j.chat_id = ?1 AND m.associated_message_type BETWEEN 2000 AND 3999{}\n"
        "ORDER BY m.date, m.ROWID",
        emoji, lower_bound ? fmt::format(" AND {} >= ?2", messages::date_unix_ms_sql) : std::string());
    // The statement is prepared so that a database it cannot run on fails
    // exactly as before; the rows come from the chat's reaction order, read
    // once, because this statement re-read the whole chat for every page.
    (void)TRY(conn_.cached(sql));
    const auto& entries = *TRY(reaction_order(chat_id));
    auto statement = TRY(conn_.cached(fmt::format(
        "SELECT m.associated_message_guid, m.associated_message_type, {}, m.is_from_me, m.handle_id\n"
        "FROM message m WHERE m.ROWID = ?1",
        emoji)));
    // Gives the answer the SQL condition would give without running it for the common cases. A
    // NULL time never satisfies a comparison, so it is out; an integer is compared directly.
    auto in_bound = [&](const ReactionEntry& entry) -> Result<bool> {
        if (!lower_bound)
            return true;
        if (entry.kind == SQLITE_NULL)
            return false;
        if (entry.kind == SQLITE_INTEGER)
            return entry.value >= *lower_bound;
        // A time of another storage class is left to SQLite, so that its own comparison rules
        // decide; a NULL result counts as out of bounds.
        auto compare = TRY(conn_.cached(
            fmt::format("SELECT {} >= ?2 FROM message m WHERE m.ROWID = ?1", messages::date_unix_ms_sql)));
        TRY_VOID(compare->bind(1, entry.rowid));
        TRY_VOID(compare->bind(2, *lower_bound));
        if (!TRY(compare->step()))
            return false;
        return TRY(compare->opt_int64(0)).value_or(0) != 0;
    };

    // (position, sender key) -> standing reaction, in order of first appearance.
    using Key = std::pair<std::size_t, std::string>;
    // An empty optional means the sender took the reaction back. The key stays in the map, so a
    // later reaction from the same sender keeps its first place in the order.
    std::map<Key, std::optional<messages::Reaction>> standing;
    std::vector<Key> order;

    auto& row = *statement;
    for (const auto& entry : entries) {
        if (!TRY(in_bound(entry)))
            continue;
        // The index has checked every column of its reactions, so one that
        // cannot land on this list is passed over without reading its row.
        if (indexed_ && (!entry.associated_guid ||
                         !position_of.contains(messages::reaction_target(*entry.associated_guid))))
            continue;
        // One statement serves every entry, so it must be reset before the next rowid is bound.
        row.reset();
        TRY_VOID(row.bind(1, entry.rowid));
        // The rowid came from this database, so a missing row is reported as an error rather than
        // skipped.
        if (!TRY(row.step()))
            return fail(error::Error(error::Kind::Database, "reaction row vanished"));
        auto associated_guid = TRY(row.opt_text(0));
        auto type = TRY(row.int64(1));
        auto custom_emoji = TRY(row.opt_text(2));
        bool from_me = TRY(row.opt_bool(3)).value_or(false);
        auto handle_id = TRY(row.opt_int64(4));
        if (!associated_guid)
            continue;
        // Still needed when the reactions are not indexed: one may point at a message outside this
        // list, such as one on another page.
        auto target = position_of.find(messages::reaction_target(*associated_guid));
        if (target == position_of.end())
            continue;

        // "me" cannot clash with a numeric handle id. Reactions from others without a handle share
        // the key -1, so on one message they replace each other.
        Key key{target->second, from_me ? std::string("me") : std::to_string(handle_id.value_or(-1))};
        auto [slot, inserted] = standing.try_emplace(key);
        if (inserted)
            order.push_back(key);
        // The rows are limited to 2000 to 3999, so anything above 2999 is a removal. A sender's
        // 2001, 3001 and 2000 on one message end as a single heart.
        if (type > 2999) {
            slot->second.reset();  // a removal clears the sender's reaction
        } else {
            messages::Reaction reaction;
            reaction.emoji = messages::reaction_emoji(type, custom_emoji);
            reaction.is_from_me = from_me;
            if (!from_me)
                reaction.sender = participant(handle_id);
            slot->second = std::move(reaction);
        }
    }

    // The map is sorted by key, so the separate list is what puts each message's reactions in
    // order of first appearance. Every key in it was inserted above, so the lookup adds nothing.
    for (const auto& key : order) {
        if (auto& reaction = standing[key])
            list[key.first].reactions.push_back(std::move(*reaction));
    }
    return {};
}

// Reads a chat's reactions once and keeps them, so later pages of the same chat reuse the entries.
// An order is stored only after all its rows were read; a failure leaves nothing half-filled
// behind.
Result<const std::vector<MessagesDb::ReactionEntry>*> MessagesDb::reaction_order(std::int64_t chat_id) {
    if (auto it = reaction_orders_.find(chat_id); it != reaction_orders_.end())
        return &it->second;
    if (indexed_)  // the index holds every chat that has reactions
        return &reaction_orders_.emplace(chat_id, std::vector<ReactionEntry>{}).first->second;
    auto statement = TRY(conn_.prepare(
        fmt::format("SELECT m.ROWID, {}\nFROM message m JOIN chat_message_join j ON j.message_id = m.ROWID\n"
                    "WHERE j.chat_id = ?1 AND m.associated_message_type BETWEEN 2000 AND 3999\n"
                    "ORDER BY m.date, m.ROWID",
                    messages::date_unix_ms_sql)));
    TRY_VOID(statement.bind(1, chat_id));
    std::vector<ReactionEntry> entries;
    while (TRY(statement.step())) {
        // The storage class is taken before the value, because SQLite leaves it undefined after a
        // conversion. For anything but an integer the stored 0 is only a filler, and in_bound goes
        // by the kind instead.
        int kind = sqlite3_column_type(statement.handle(), 1);
        entries.push_back({TRY(statement.int64(0)), kind,
                           kind == SQLITE_INTEGER ? sqlite3_column_int64(statement.handle(), 1) : 0});
    }
    return &reaction_orders_.emplace(chat_id, std::move(entries)).first->second;
}
