// The chat index: every chat's ordinary messages and reactions in reading
// order, with its message count and latest date, made at open from one read
// of the message table and one of the join table.
//
// The statements it stands in for join each chat's rows to the message table
// one ROWID at a time, which is slow in a database of a million messages:
// the conversation list alone took over a second. The copy never changes
// during a session, so the index is made once, in memory, and the database
// file stays exactly as extracted.
//
// It gives the same rows as the statements only while it can compare values
// exactly as SQLite does, which it can for integers and NULLs. A database
// with any other value in a column it compares (a REAL date, a text id) is
// left without an index and read by the statements as before.
#include <algorithm>
#include <tuple>

#include <sqlite3.h>

#include <fmt/format.h>

#include "store/messages_db.h"
#include "store/messages_time.h"

namespace {

// Which rows of a chat a message belongs to; the conditions are those of the
// message, conversation and reaction statements, evaluated by SQLite.
// With the columns a reaction is read with, whose types are checked here.
constexpr const char* messages_sql =
    "SELECT m.ROWID,\n"
    "CASE WHEN m.associated_message_type IS NULL OR m.associated_message_type = 0 THEN 0\n"
    "WHEN m.associated_message_type BETWEEN 2000 AND 3999 THEN 1 END,\n"
    "m.date, m.associated_message_guid, m.associated_message_type, {}, m.is_from_me, m.handle_id\n"
    "FROM message m";
constexpr const char* joins_sql = "SELECT j.chat_id, j.message_id FROM chat_message_join j";

bool column_is(const sqlite::Statement& row, int column, int type, bool or_null) {
    int found = sqlite3_column_type(row.handle(), column);
    return found == type || (or_null && found == SQLITE_NULL);
}

// A reaction row that the reaction reader can read without a type error.
bool readable_reaction(const sqlite::Statement& row) {
    return column_is(row, 3, SQLITE_TEXT, true) && column_is(row, 4, SQLITE_INTEGER, false) &&
           column_is(row, 5, SQLITE_TEXT, true) && column_is(row, 6, SQLITE_INTEGER, true) &&
           column_is(row, 7, SQLITE_INTEGER, true);
}

enum class Kind : std::uint8_t { ordinary = 0, reaction = 1, other = 2 };

// The position of `rowid` in strictly ascending distinct `rowids`. ROWIDs are
// mostly consecutive, so the search is narrowed to the positions the gaps
// allow: a plain binary search costs a cache miss per step.
std::optional<std::uint32_t> find_rowid(const std::vector<std::int64_t>& rowids, std::int64_t rowid) {
    if (rowids.empty() || rowid < rowids.front() || rowid > rowids.back())
        return std::nullopt;
    const auto last = static_cast<std::uint64_t>(rowids.size() - 1);
    // Between the first and `rowid` lie at most rowid - first positions,
    // between `rowid` and the last at most last_rowid - rowid.
    std::uint64_t high = std::min(last, static_cast<std::uint64_t>(rowid) - static_cast<std::uint64_t>(rowids.front()));
    std::uint64_t above = static_cast<std::uint64_t>(rowids.back()) - static_cast<std::uint64_t>(rowid);
    std::uint64_t low = above >= last ? 0 : last - above;
    auto begin = rowids.begin() + static_cast<std::ptrdiff_t>(low);
    auto end = rowids.begin() + static_cast<std::ptrdiff_t>(high) + 1;
    auto found = std::lower_bound(begin, end, rowid);
    if (found == end || *found != rowid)
        return std::nullopt;
    return static_cast<std::uint32_t>(found - rowids.begin());
}

// An INTEGER or NULL column; false for any other storage class.
bool integer_or_null(const sqlite::Statement& row, int column, std::optional<std::int64_t>& out) {
    switch (sqlite3_column_type(row.handle(), column)) {
        case SQLITE_NULL: out.reset(); return true;
        case SQLITE_INTEGER: out = sqlite3_column_int64(row.handle(), column); return true;
        default: return false;
    }
}

Result<std::size_t> count_rows(const sqlite::Connection& conn, const char* table) {
    auto statement = TRY(conn.prepare(std::string("SELECT count(*) FROM ") + table));
    if (!TRY(statement.step()))
        return std::size_t{0};
    return static_cast<std::size_t>(std::max<std::int64_t>(0, TRY(statement.int64(0))));
}

}  // namespace

Result<bool> MessagesDb::index_chats() {
    // The ordinary messages and reactions in ROWID order, in parallel arrays
    // sized up front: fresh memory is the dearest part of this.
    std::vector<std::int64_t> rowids;
    std::vector<std::optional<std::int64_t>> dates;  // raw database values
    std::vector<Kind> kinds;
    std::unordered_map<std::int64_t, std::optional<std::string>> associated_guids;  // by reaction ROWID
    {
        const std::size_t expected = TRY(count_rows(conn_, "message"));
        rowids.reserve(expected);
        dates.reserve(expected);
        kinds.reserve(expected);
        const char* emoji = schema_.has("associated_message_emoji") ? "m.associated_message_emoji" : "NULL";
        auto statement = TRY(conn_.prepare(fmt::format(messages_sql, emoji)));
        while (TRY(statement.step())) {
            std::optional<std::int64_t> rowid, kind, date;
            if (!integer_or_null(statement, 0, rowid) || !rowid || !integer_or_null(statement, 1, kind) ||
                !integer_or_null(statement, 2, date))
                return false;
            // A table scan gives ROWIDs in ascending order; anything else
            // means a "ROWID" column that is not the row id.
            if ((!rowids.empty() && rowids.back() >= *rowid) || rowids.size() == UINT32_MAX)
                return false;
            if (kind == 1) {
                if (!readable_reaction(statement))
                    return false;
                associated_guids.emplace(*rowid, TRY(statement.opt_text(3)));
            }
            rowids.push_back(*rowid);
            dates.push_back(date);
            kinds.push_back(kind ? static_cast<Kind>(*kind) : Kind::other);
        }
    }

    // Per chat id as the join table holds it (a chat need not exist to be
    // paged), the positions of its ordinary messages and of its reactions,
    // once per join row.
    struct Positions {
        std::vector<std::uint32_t> ordinary, reactions;
    };
    std::unordered_map<std::int64_t, Positions> chats;
    {
        auto statement = TRY(conn_.prepare(joins_sql));
        while (TRY(statement.step())) {
            std::optional<std::int64_t> chat_id, message_id;
            if (!integer_or_null(statement, 0, chat_id) || !integer_or_null(statement, 1, message_id))
                return false;
            if (!chat_id || !message_id)
                continue;  // NULL equals nothing
            auto position = find_rowid(rowids, *message_id);
            if (!position || kinds[*position] == Kind::other)
                continue;
            auto& lists = chats[*chat_id];
            (kinds[*position] == Kind::reaction ? lists.reactions : lists.ordinary).push_back(*position);
        }
    }

    std::unordered_map<std::int64_t, ChatSummary> summaries;
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> page_orders;
    std::unordered_map<std::int64_t, std::vector<ReactionEntry>> reaction_orders;
    for (auto& [chat_id, lists] : chats) {
        // ORDER BY m.date DESC, m.ROWID DESC; std::optional orders an empty
        // date first, as SQLite orders NULL.
        std::sort(lists.ordinary.begin(), lists.ordinary.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (dates[a] != dates[b])
                return dates[b] < dates[a];
            return a > b;  // positions follow ROWIDs
        });
        // ORDER BY m.date, m.ROWID
        std::sort(lists.reactions.begin(), lists.reactions.end(), [&](std::uint32_t a, std::uint32_t b) {
            if (dates[a] != dates[b])
                return dates[a] < dates[b];
            return a < b;
        });

        if (!lists.ordinary.empty()) {
            // The newest comes first; its date is NULL only when every one is.
            summaries.emplace(chat_id, ChatSummary{static_cast<std::int64_t>(lists.ordinary.size()),
                                                   dates[lists.ordinary.front()]});
        }
        std::vector<std::int64_t> order;
        order.reserve(lists.ordinary.size());
        for (auto position : lists.ordinary)
            order.push_back(rowids[position]);
        page_orders.emplace(chat_id, std::move(order));

        std::vector<ReactionEntry> reaction_list;
        reaction_list.reserve(lists.reactions.size());
        for (auto position : lists.reactions) {
            auto unix_ms = messages::to_unix_ms(dates[position]);
            reaction_list.push_back({rowids[position], unix_ms ? SQLITE_INTEGER : SQLITE_NULL, unix_ms.value_or(0),
                                     associated_guids[rowids[position]]});
        }
        reaction_orders.emplace(chat_id, std::move(reaction_list));
    }

    chat_summaries_ = std::move(summaries);
    page_orders_ = std::move(page_orders);
    reaction_orders_ = std::move(reaction_orders);
    indexed_ = true;
    return true;
}
