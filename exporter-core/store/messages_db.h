// The reader of one Messages database ("sms.db"): a read-only connection to
// the session's merged copy, the message table's optional columns, the
// handle table and the contact names. Produces the store records.
//
// Not thread-safe: the session serialises every call.
//
// The members are defined in five files by topic, each group below headed by
// its file: messages_db.cpp (opening, the schema, pages, participants),
// conversations.cpp (the conversation list), message_rows.cpp (reading
// message rows, pages and ranges), attachments_reactions.cpp (a message's
// attachments and reactions) and chat_index.cpp (the chat index made at
// open).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.h"
#include "store/contacts.h"
#include "store/records.h"
#include "store/sqlite.h"

// The column names of the message table, exactly as SQLite reports them.
// Ten columns are optional; each is read only when present.
struct Schema {
    std::unordered_set<std::string> columns;

    // An empty set when there is no message table.
    static Result<Schema> load(const sqlite::Connection& connection);
    bool has(std::string_view column) const { return columns.contains(std::string(column)); }
};

class MessagesDb {
public:
    // --- messages_db.cpp ---

    // With `chats`, opening also indexes every chat's messages in memory, so
    // that the conversation list and the first page of a chat need not join
    // the whole message table. Reads give the same results either way; a
    // database the index cannot represent exactly is read without it.
    enum class Indexing { chats, none };

    // Opens the merged copy at `path` (read-only, immutable) and reads the
    // schema and the handle table. Takes over the contacts.
    static Result<MessagesDb> open(const std::filesystem::path& path, Contacts contacts,
                                   Indexing indexing = Indexing::chats);

    MessagesDb(MessagesDb&&) noexcept = default;
    MessagesDb& operator=(MessagesDb&&) noexcept = default;

    // Reads pages through a memory map, or with a read call each. The map
    // is quicker; unmapped, the pages read stay in the system's file cache
    // and out of the process's own memory.
    Result<void> map_pages(bool mapped);

    // The participant of a handle ROWID: absent for none, 0 or an unknown one.
    std::optional<messages::Participant> participant(std::optional<std::int64_t> handle_id) const;

    const Schema& schema() const { return schema_; }
    // Whether the chat index was made (see Indexing).
    bool indexed() const { return indexed_; }
    const Contacts& contacts() const { return contacts_; }
    // Statements prepared by the statement cache so far.
    std::size_t statement_preparations() const { return conn_.cache_preparations(); }

    // --- conversations.cpp ---

    // Every chat with at least one ordinary message, latest activity first
    // (ties by chat ROWID, newest first).
    Result<std::vector<messages::Conversation>> conversations();

    // --- message_rows.cpp ---

    // One page of a chat, oldest first: the `limit` messages that come after
    // the newest `offset` ones. Offset 0 is the newest page.
    Result<std::vector<messages::Message>> messages(std::int64_t chat_id, std::uint32_t offset, std::uint32_t limit);

    // Every ordinary message of a chat with from <= date < to (Unix ms; a
    // missing bound is open), oldest first. With a bound, undated messages
    // are left out.
    Result<std::vector<messages::Message>> messages_in_range(std::int64_t chat_id, std::optional<std::int64_t> from,
                                                             std::optional<std::int64_t> to);

    // The messages `messages_in_range` gives, to be read a part at a time:
    // their order, and what the reactions of any part need of the whole
    // range (its earliest date, and which message each guid names). Holds
    // a few bytes per message, never a message's text or guid.
    struct Range {
        std::int64_t chat_id = 0;
        std::vector<std::int64_t> rowids;  // oldest first
        std::optional<std::int64_t> earliest_ms;
        // Every position under the hash of its guid, sorted by hash and then
        // position: the positions of a guid are among those of its hash, and
        // telling them apart takes reading the guids. A short hash keeps
        // this small; it only makes a rare guid need reading.
        struct GuidHash {
            std::uint32_t hash = 0;
            std::uint32_t position = 0;
            auto operator<=>(const GuidHash&) const = default;
        };
        std::vector<GuidHash> guid_hashes;
        std::size_t size() const { return rowids.size(); }
        // The positions whose guids have the hash of `guid`, ascending.
        std::span<const GuidHash> candidates(std::string_view guid) const;
    };
    Result<Range> range(std::int64_t chat_id, std::optional<std::int64_t> from, std::optional<std::int64_t> to);
    // The messages at positions [begin, end) of the range (clamped to it).
    // Reading every part in turn gives exactly what `messages_in_range`
    // gives, reactions included.
    Result<std::vector<messages::Message>> range_part(const Range& range, std::size_t begin, std::size_t end);
    // The last position of the range whose message has that guid: a reply
    // quotes it and a reaction lands on it. Nothing when none has.
    Result<std::optional<std::size_t>> last_of_guid(const Range& range, std::string_view guid);
    // The message at a position of the range as its row reads, without its
    // attachments and reactions.
    Result<messages::Message> range_row(const Range& range, std::size_t position);

    // --- attachments_reactions.cpp ---

    // The attachment row with that ROWID, if any.
    Result<std::optional<messages::Attachment>> attachment(std::int64_t id);

private:
    // Rows as read, and whether each one has attachments to read. Kept apart
    // so that completing them moves the messages as a whole, never holding
    // two copies of a long conversation at once.
    struct Fetched {
        std::vector<messages::Message> messages;
        std::vector<bool> has_attachments;
        void push_back(std::pair<messages::Message, bool> row) {
            messages.push_back(std::move(row.first));
            has_attachments.push_back(row.second);
        }
        void reserve(std::size_t n) {
            messages.reserve(n);
            has_attachments.reserve(n);
        }
    };

    // messages_db.cpp
    MessagesDb(sqlite::Connection conn, Schema schema, std::unordered_map<std::int64_t, std::string> handles,
               Contacts contacts);

    // A chat's reactions in statement order, with each one's date in Unix
    // milliseconds as SQLite computed it: `value` holds it when `kind` is
    // SQLITE_INTEGER; other kinds are compared by SQLite itself.
    // The chat index also keeps the reaction's associated guid, having
    // checked the types of every column the reaction is read with, so that
    // reactions aimed outside a page need not be read at all.
    struct ReactionEntry {
        std::int64_t rowid;
        int kind;
        std::int64_t value;
        std::optional<std::string> associated_guid = {};  // chat index only
    };

    // A chat's ordinary messages: how many, and the latest raw date.
    struct ChatSummary {
        std::int64_t count = 0;
        std::optional<std::int64_t> last_date;
    };

    // chat_index.cpp: fills the chat index; false (and nothing filled) when
    // the database holds values it cannot order exactly as SQLite does.
    Result<bool> index_chats();
    // conversations.cpp
    Result<std::vector<messages::Conversation>> indexed_conversations(
        std::unordered_map<std::int64_t, std::vector<messages::Participant>>& participants);

    // message_rows.cpp
    std::string select_list() const;
    std::string chat_messages_sql(std::string_view tail) const;
    Result<std::pair<messages::Message, bool>> read_row(const sqlite::Statement& row) const;
    // The statement that reads one message row by ROWID, and reading the row
    // of a ROWID with it; a ROWID without a row is a Database error.
    Result<sqlite::CachedStatement> row_by_id_statement();
    Result<std::pair<messages::Message, bool>> read_row_by_id(sqlite::Statement& statement,
                                                              std::int64_t rowid) const;
    Result<Fetched> fetch(std::int64_t chat_id, std::string_view tail, const std::vector<std::int64_t>& params);
    Result<const std::vector<std::int64_t>*> page_order(std::int64_t chat_id);
    // The WHERE tail and its parameters of a time range.
    static std::string range_tail(std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                                  std::vector<std::int64_t>& params);

    // attachments_reactions.cpp
    Result<const std::vector<ReactionEntry>*> reaction_order(std::int64_t chat_id);
    Result<std::vector<messages::Message>> complete(std::int64_t chat_id, Fetched fetched);
    Result<std::vector<messages::Message>> with_attachments(Fetched fetched);
    Result<std::vector<messages::Attachment>> attachments_for(std::int64_t message_id);
    // The reactions of a whole list: read from its earliest dated message on,
    // each landing on the last message of the list with its target's guid.
    Result<void> attach_reactions(std::int64_t chat_id, std::vector<messages::Message>& list);
    // The same with the bound and the targets given: `position_of` maps a
    // guid to the message of `list` that takes its reactions.
    Result<void> attach_reactions(std::int64_t chat_id, std::vector<messages::Message>& list,
                                  std::optional<std::int64_t> lower_bound,
                                  const std::unordered_map<std::string_view, std::size_t>& position_of);

    sqlite::Connection conn_;
    Schema schema_;
    std::unordered_map<std::int64_t, std::string> handles_;
    Contacts contacts_;
    // Per chat, made at open by the chat index or else on first use; valid
    // because the copy is immutable.
    bool indexed_ = false;
    std::unordered_map<std::int64_t, ChatSummary> chat_summaries_;  // chats with ordinary messages
    std::unordered_map<std::int64_t, std::vector<std::int64_t>> page_orders_;  // newest first
    std::unordered_map<std::int64_t, std::vector<ReactionEntry>> reaction_orders_;
};
