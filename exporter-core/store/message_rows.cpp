// Message rows: the message query over the optional columns, paging and
// time ranges.
#include <algorithm>
#include <array>
#include <functional>
#include <limits>

#include <fmt/format.h>

#include "store/message_text.h"
#include "store/messages_db.h"
#include "store/messages_time.h"

namespace {

// Select list positions 0..15; an optional column missing from the schema
// is selected as NULL.
struct Column {
    const char* name;
    // A column marked false is always named in the query, so a database without it fails when the
    // statement is prepared.
    bool optional;
};
// read_row reads these by number, so the order here and the numbers there must change together:
// "item_type" is entry 13 and is read as column 13.
constexpr std::array<Column, 16> message_columns{{
    {"ROWID", false},
    {"guid", false},
    {"date", false},
    {"is_from_me", false},
    {"handle_id", false},
    {"text", false},
    {"attributedBody", true},
    {"service", false},
    {"thread_originator_guid", true},
    {"date_edited", true},
    {"date_retracted", true},
    {"date_read", true},
    {"date_delivered", true},
    {"item_type", true},
    {"group_title", true},
    {"cache_has_attachments", true},
}};

// For dates that mark an event: NULL and 0 both mean that it has not happened.
bool positive(const std::optional<std::int64_t>& value) { return value && *value > 0; }

// ?1 is the chat, so the limit and the offset follow as ?2 and ?3. ROWID settles equal dates,
// which keeps pages from overlapping; page_order sorts in the same way.
constexpr std::string_view page_tail = "ORDER BY m.date DESC, m.ROWID DESC LIMIT ?2 OFFSET ?3";

}  // namespace

// The columns are qualified with "m.", so every query built on this list must name the message
// table m. A NULL in place of a missing column keeps the later ones at their positions.
std::string MessagesDb::select_list() const {
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < message_columns.size(); ++i) {
        if (i > 0)
            sql += ", ";
        const auto& column = message_columns[i];
        sql += column.optional && !schema_.has(column.name) ? std::string("NULL") : fmt::format("m.{}", column.name);
    }
    return sql;
}

// The second value says whether the row claims to have attachments; it travels beside the message
// to the step that loads them. NULL becomes an empty guid, "not from me" and item type 0, while a
// column of the wrong kind ends the read with an error.
Result<std::pair<messages::Message, bool>> MessagesDb::read_row(const sqlite::Statement& row) const {
    messages::Message message;
    message.id = TRY(row.int64(0));
    message.guid = TRY(row.opt_text(1)).value_or("");
    message.date_ms = messages::to_unix_ms(TRY(row.opt_int64(2)));
    message.is_from_me = TRY(row.opt_bool(3)).value_or(false);
    auto handle_id = TRY(row.opt_int64(4));
    auto text = TRY(row.opt_text(5));
    auto body = TRY(row.opt_blob(6));
    message.text = messages::message_text(text, body);
    message.service = TRY(row.opt_text(7));
    message.reply_to_guid = TRY(row.opt_text(8));
    message.edited = positive(TRY(row.opt_int64(9)));
    message.unsent = positive(TRY(row.opt_int64(10)));
    message.read_ms = messages::to_unix_ms(TRY(row.opt_int64(11)));
    message.delivered_ms = messages::to_unix_ms(TRY(row.opt_int64(12)));
    message.item_type = TRY(row.opt_int64(13)).value_or(0);
    message.group_title = TRY(row.opt_text(14));
    bool has_attachments = TRY(row.opt_bool(15)).value_or(false);
    // A message sent from this device has no sender, even if its row names a handle.
    if (!message.is_from_me)
        message.sender = participant(handle_id);
    return std::pair{std::move(message), has_attachments};
}

// The tail is put right after the WHERE clause, so it may begin with a further " AND ..." as
// range_tail does, or with ORDER BY as page_tail does. Rows with a non-zero
// associated_message_type are not messages of their own here and are left out.
std::string MessagesDb::chat_messages_sql(std::string_view tail) const {
    std::string sql = select_list();
    sql += "\nFROM message m JOIN chat_message_join j ON j.message_id = m.ROWID"
           "\nWHERE j.chat_id = ?1 AND (m.associated_message_type IS NULL OR m.associated_message_type = 0)\n";
    sql += tail;
    return sql;
}

// Paging, range_row and range_part read full rows through this one query, so they all see a
// message in the same form.
Result<sqlite::CachedStatement> MessagesDb::row_by_id_statement() {
    return conn_.cached(select_list() + "\nFROM message m WHERE m.ROWID = ?1");
}

Result<std::pair<messages::Message, bool>> MessagesDb::read_row_by_id(sqlite::Statement& statement,
                                                                      std::int64_t rowid) const {
    // The statement may still stand on the row read before, and SQLite refuses to bind until it is
    // reset.
    statement.reset();
    TRY_VOID(statement.bind(1, rowid));
    // The ROWID came from an earlier query on the same database, so a missing row is an error and
    // is not skipped, which would shift the positions after it.
    if (!TRY(statement.step()))
        return fail(error::Error(error::Kind::Database, "message row vanished"));
    return read_row(statement);
}

Result<MessagesDb::Fetched> MessagesDb::fetch(std::int64_t chat_id, std::string_view tail,
                                              const std::vector<std::int64_t>& params) {
    auto statement = TRY(conn_.cached(chat_messages_sql(tail)));
    TRY_VOID(statement->bind(1, chat_id));
    // SQLite counts parameters from 1 and ?1 is the chat, so params[0] goes to ?2 and params[1] to
    // ?3, as range_tail numbers them.
    for (std::size_t i = 0; i < params.size(); ++i)
        TRY_VOID(statement->bind(static_cast<int>(i + 2), params[i]));

    Fetched pairs;
    while (TRY(statement->step()))
        pairs.push_back(TRY(read_row(*statement)));
    return pairs;
}

// Gives the ROWIDs of the chat's messages, newest first. The pointer leads into page_orders_,
// which keeps the list for later pages.
Result<const std::vector<std::int64_t>*> MessagesDb::page_order(std::int64_t chat_id) {
    if (auto it = page_orders_.find(chat_id); it != page_orders_.end())
        return &it->second;
    if (indexed_)  // the index holds every chat that has messages
        return &page_orders_.emplace(chat_id, std::vector<std::int64_t>{}).first->second;
    // Prepared without the cache, because its result is kept and the query is not needed again for
    // this chat.
    auto statement = TRY(conn_.prepare(
        "SELECT m.ROWID FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID"
        "\nWHERE j.chat_id = ?1 AND (m.associated_message_type IS NULL OR m.associated_message_type = 0)"
        "\nORDER BY m.date DESC, m.ROWID DESC"));
    TRY_VOID(statement.bind(1, chat_id));
    std::vector<std::int64_t> order;
    while (TRY(statement.step()))
        order.push_back(TRY(statement.int64(0)));
    // Stored after the whole read has succeeded; a failure leaves no partial order behind, and the
    // next call reads again.
    return &page_orders_.emplace(chat_id, std::move(order)).first->second;
}

Result<std::vector<messages::Message>> MessagesDb::messages(std::int64_t chat_id, std::uint32_t offset,
                                                            std::uint32_t limit) {
    // The copy never changes during a session, so the chat's order is sorted
    // once and each page is read by ROWID: sorting the whole chat for every
    // page made paging slow in long chats. The page statement is still
    // prepared so that a database it cannot run on fails exactly as before.
    (void)TRY(conn_.cached(chat_messages_sql(page_tail)));
    // Checked after the statement above, so that even an empty page reports a database that cannot
    // be read.
    if (limit == 0)
        return std::vector<messages::Message>{};
    const auto& order = *TRY(page_order(chat_id));
    // Both ends are clamped to the list. With 10 messages, offset 8 and limit 5, begin is 8 and
    // end is 8 + min(5, 2) = 10; with offset 12 both are 10 and the page is empty. Comparing the
    // limit with what is left also keeps the sum from overflowing.
    std::size_t begin = std::min<std::size_t>(offset, order.size());
    std::size_t end = begin + std::min<std::size_t>(limit, order.size() - begin);

    auto statement = TRY(row_by_id_statement());
    Fetched pairs;
    pairs.reserve(end - begin);
    for (std::size_t i = end; i > begin; --i)  // oldest first
        pairs.push_back(TRY(read_row_by_id(*statement, order[i - 1])));
    return complete(chat_id, std::move(pairs));
}

// Builds the end of a range query and appends its bounds to params. from is included and to is
// not, so adjoining ranges share no message. A bound that is absent adds neither a condition nor a
// parameter.
std::string MessagesDb::range_tail(std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                                   std::vector<std::int64_t>& params) {
    // The bounds are compared with each row's date in Unix milliseconds, as
    // `to_unix_ms` reads it: the raw column is in seconds in older databases
    // and nanoseconds in newer ones, and may mix both.
    std::string tail;
    if (from) {
        // Pushed before the number is formed: the first bound makes the size 1 and is named ?2. If
        // only to is given it becomes ?2 itself, otherwise ?3.
        params.push_back(*from);
        tail += fmt::format(" AND {} >= ?{}", messages::date_unix_ms_sql, params.size() + 1);
    }
    if (to) {
        params.push_back(*to);
        tail += fmt::format(" AND {} < ?{}", messages::date_unix_ms_sql, params.size() + 1);
    }
    // Oldest first, the reverse of page_tail, with ROWID again settling equal dates.
    tail += " ORDER BY m.date, m.ROWID";
    return tail;
}

Result<std::vector<messages::Message>> MessagesDb::messages_in_range(std::int64_t chat_id,
                                                                     std::optional<std::int64_t> from,
                                                                     std::optional<std::int64_t> to) {
    std::vector<std::int64_t> params;
    const std::string tail = range_tail(from, to, params);
    auto pairs = TRY(fetch(chat_id, tail, params));
    return complete(chat_id, std::move(pairs));
}

namespace {

// Folds the hash to 32 bits by mixing its halves: 0x0000000100000003 gives 3 ^ 1 = 2. Widening to
// 64 bits first keeps the shift valid where size_t has 32. The values of std::hash may differ
// between runs of the program, so they must not be stored.
std::uint32_t guid_hash(std::string_view guid) {
    const std::uint64_t hash = std::hash<std::string_view>{}(guid);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

}  // namespace

// The entries whose guid has the same hash, in rising order of position. Other guids can be among
// them, so a match is not yet proof. The span points into guid_hashes and must not outlive the
// range.
std::span<const MessagesDb::Range::GuidHash> MessagesDb::Range::candidates(std::string_view guid) const {
    const std::uint32_t hash = guid_hash(guid);
    // Position 0 is the lowest there is, so the search stops at the first entry with this hash, or
    // where it would be.
    const auto first = std::lower_bound(guid_hashes.begin(), guid_hashes.end(), GuidHash{hash, 0});
    auto last = first;
    while (last != guid_hashes.end() && last->hash == hash)
        ++last;
    return {first, last};
}

// Notes the order of a range without loading its messages: the ROWIDs, a hash of each guid and the
// earliest date. It shares range_tail and the row filter with messages_in_range, so position i
// here is the i-th message there. The texts are read later, through range_row and range_part.
Result<MessagesDb::Range> MessagesDb::range(std::int64_t chat_id, std::optional<std::int64_t> from,
                                            std::optional<std::int64_t> to) {
    std::vector<std::int64_t> params;
    const std::string tail = range_tail(from, to, params);
    // The whole read's statement is prepared so that a database it cannot
    // run on fails exactly as that read does.
    (void)TRY(conn_.cached(chat_messages_sql(tail)));
    auto statement = TRY(conn_.cached(
        "SELECT m.ROWID, m.guid, m.date"
        "\nFROM message m JOIN chat_message_join j ON j.message_id = m.ROWID"
        "\nWHERE j.chat_id = ?1 AND (m.associated_message_type IS NULL OR m.associated_message_type = 0)\n" +
        tail));
    TRY_VOID(statement->bind(1, chat_id));
    for (std::size_t i = 0; i < params.size(); ++i)
        TRY_VOID(statement->bind(static_cast<int>(i + 2), params[i]));

    // The guid and the date are read as a row of the whole read reads them.
    Range range;
    range.chat_id = chat_id;
    while (TRY(statement->step())) {
        const std::size_t position = range.rowids.size();
        // Positions are kept in 32 bits, so one above 4294967295 would be cut short and point to
        // another message.
        if (position > std::numeric_limits<std::uint32_t>::max())
            return fail(error::Error(error::Kind::Database, "too many messages in one read"));
        range.rowids.push_back(TRY(statement->int64(0)));
        range.guid_hashes.push_back(
            {guid_hash(TRY(statement->opt_text(1)).value_or("")), static_cast<std::uint32_t>(position)});
        // The first row need not be the earliest: NULL dates sort first, and in a column that
        // mixes units a date in seconds sorts before an older one in nanoseconds. So the converted
        // dates are compared one by one.
        const auto date_ms = messages::to_unix_ms(TRY(statement->opt_int64(2)));
        if (date_ms && (!range.earliest_ms || *date_ms < *range.earliest_ms))
            range.earliest_ms = date_ms;
    }
    // candidates searches by bisection and needs this order. Each hash carries its position along,
    // so rowids stays in message order.
    std::sort(range.guid_hashes.begin(), range.guid_hashes.end());
    range.rowids.shrink_to_fit();
    range.guid_hashes.shrink_to_fit();
    return range;
}

// Gives the last position in the range whose message has this guid, or nothing if none has.
Result<std::optional<std::size_t>> MessagesDb::last_of_guid(const Range& range, std::string_view guid) {
    const auto candidates = range.candidates(guid);
    if (candidates.empty())
        return std::optional<std::size_t>{};
    // Guids that share a hash are told apart by reading them, latest first.
    auto statement = TRY(conn_.cached("SELECT guid FROM message WHERE ROWID = ?1"));
    // Going backwards, the first guid that matches is the last in the range, and earlier rows need
    // no reading.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        statement->reset();
        TRY_VOID(statement->bind(1, range.rowids[it->position]));
        if (!TRY(statement->step()))
            return fail(error::Error(error::Kind::Database, "message row vanished"));
        // NULL is read as an empty text, just as it was when the range was hashed.
        if (TRY(statement->opt_text(0)).value_or("") == guid)
            return std::optional<std::size_t>{it->position};
    }
    return std::optional<std::size_t>{};
}

// Reads the message alone: the attachment flag is dropped, and neither attachments nor reactions
// are added.
Result<messages::Message> MessagesDb::range_row(const Range& range, std::size_t position) {
    if (position >= range.size())
        return fail(error::Error::not_found("message"));
    auto statement = TRY(row_by_id_statement());
    return TRY(read_row_by_id(*statement, range.rowids[position])).first;
}

Result<std::vector<messages::Message>> MessagesDb::range_part(const Range& range, std::size_t begin,
                                                              std::size_t end) {
    // The end is cut to the range, and a begin at or past it gives an empty list, so a caller can
    // step in fixed parts without knowing the size.
    end = std::min(end, range.size());
    if (begin >= end)
        return std::vector<messages::Message>{};
    auto statement = TRY(row_by_id_statement());
    Fetched fetched;
    fetched.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        fetched.push_back(TRY(read_row_by_id(*statement, range.rowids[i])));
    // The steps below rely on list[i] still being the message at position begin + i.
    std::vector<messages::Message> list = TRY(with_attachments(std::move(fetched)));
    // Only the last message of the range with a guid takes its reactions.
    // Nearly always no later position shares the guid's hash, and no guid
    // needs reading to know it.
    std::unordered_map<std::string_view, std::size_t> position_of;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::size_t position = begin + i;
        const auto candidates = range.candidates(list[i].guid);
        // With the hash at positions 5 and 9, position 9 is the last and is settled here. For 5
        // the guids must be read: if row 9 has the same guid, last_of_guid gives 9 and 5 takes no
        // reactions; if it merely shares the hash, the answer is 5.
        bool last = !candidates.empty() && candidates.back().position == position;
        if (!last)
            last = TRY(last_of_guid(range, list[i].guid)) == std::optional<std::size_t>{position};
        // The key is a view of the guid inside list, so list must not grow or be reordered while
        // the map is in use.
        if (last)
            position_of.emplace(std::string_view(list[i].guid), i);
    }
    // The date passed is the earliest of the whole range, not of this part.
    TRY_VOID(attach_reactions(range.chat_id, list, range.earliest_ms, position_of));
    return list;
}
