// The conversation list: chats with their participants and display titles.

#include <algorithm>

#include "store/messages_db.h"
#include "store/messages_time.h"

namespace {

constexpr const char* participants_sql = "SELECT chat_id, handle_id FROM chat_handle_join ORDER BY chat_id, handle_id";

// Only ordinary messages are counted and dated: the type condition sits in
// the join, so a chat keeps its row while reactions join as NULLs. Chats with
// equal latest dates are ordered by ROWID so that a backup always lists the
// same way.
constexpr const char* chats_sql =
    "SELECT c.ROWID, c.chat_identifier, c.display_name, c.service_name,\n"
    "count(m.ROWID), max(m.date)\n"
    "FROM chat c\n"
    "LEFT JOIN chat_message_join j ON j.chat_id = c.ROWID\n"
    "LEFT JOIN message m ON m.ROWID = j.message_id\n"
    "AND (m.associated_message_type IS NULL OR m.associated_message_type = 0)\n"
    "GROUP BY c.ROWID\n"
    "HAVING count(m.ROWID) > 0\n"
    "ORDER BY max(m.date) DESC, c.ROWID DESC";

// The chat's own columns, in the grouped statement's positions 0 to 3.
constexpr const char* chat_columns_sql = "SELECT c.ROWID, c.chat_identifier, c.display_name, c.service_name FROM chat c";

Result<messages::Conversation> read_chat(const sqlite::Statement& row) {
    messages::Conversation conversation;
    conversation.id = TRY(row.int64(0));
    conversation.identifier = TRY(row.opt_text(1)).value_or("");
    conversation.display_name = TRY(row.opt_text(2));
    if (conversation.display_name && conversation.display_name->empty())
        conversation.display_name.reset();
    conversation.service = TRY(row.opt_text(3)).value_or("");
    return conversation;
}

std::string title_of(const messages::Conversation& conversation, const Contacts& contacts) {
    if (conversation.display_name)
        return *conversation.display_name;
    if (!conversation.participants.empty()) {
        std::string joined;
        for (const auto& participant : conversation.participants) {
            if (!joined.empty())
                joined += ", ";
            joined += participant.label();
        }
        return joined;
    }
    if (auto name = contacts.name_for(conversation.identifier))
        return std::string(*name);
    return conversation.identifier;
}

void complete_chat(messages::Conversation& conversation,
                   std::unordered_map<std::int64_t, std::vector<messages::Participant>>& participants,
                   const Contacts& contacts) {
    if (auto it = participants.find(conversation.id); it != participants.end())
        conversation.participants = std::move(it->second);
    conversation.title = title_of(conversation, contacts);
}

}  // namespace

Result<std::vector<messages::Conversation>> MessagesDb::conversations() {
    std::unordered_map<std::int64_t, std::vector<messages::Participant>> participants;
    {
        auto statement = TRY(conn_.prepare(participants_sql));
        while (TRY(statement.step())) {
            auto chat_id = TRY(statement.int64(0));
            auto handle_id = TRY(statement.int64(1));
            if (auto found = participant(handle_id))
                participants[chat_id].push_back(std::move(*found));
        }
    }

    // The grouped statement is prepared even when the index answers, so that
    // a database it cannot run on fails the same way.
    auto statement = TRY(conn_.prepare(chats_sql));
    if (indexed_)
        return indexed_conversations(participants);

    std::vector<messages::Conversation> list;
    while (TRY(statement.step())) {
        auto conversation = TRY(read_chat(statement));
        conversation.message_count = TRY(statement.int64(4));
        conversation.last_message_ms = messages::to_unix_ms(TRY(statement.opt_int64(5)));
        complete_chat(conversation, participants, contacts_);
        list.push_back(std::move(conversation));
    }
    return list;
}

// The same list from the chat index: the counts and latest dates are the
// index's, the chats' own columns are read from the chat table.
Result<std::vector<messages::Conversation>> MessagesDb::indexed_conversations(
    std::unordered_map<std::int64_t, std::vector<messages::Participant>>& participants) {
    struct Listed {
        messages::Conversation conversation;
        std::optional<std::int64_t> last_date;
    };
    std::vector<Listed> listed;
    auto statement = TRY(conn_.prepare(chat_columns_sql));
    while (TRY(statement.step())) {
        auto id = TRY(statement.int64(0));
        auto summary = chat_summaries_.find(id);
        if (summary == chat_summaries_.end())
            continue;
        auto conversation = TRY(read_chat(statement));
        conversation.message_count = summary->second.count;
        conversation.last_message_ms = messages::to_unix_ms(summary->second.last_date);
        complete_chat(conversation, participants, contacts_);
        listed.push_back({std::move(conversation), summary->second.last_date});
    }
    // ORDER BY max(m.date) DESC, c.ROWID DESC, where a NULL date is the least.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.last_date != b.last_date)
            return b.last_date < a.last_date;  // std::optional orders nullopt first, as SQLite orders NULL
        return a.conversation.id > b.conversation.id;
    });
    std::vector<messages::Conversation> list;
    list.reserve(listed.size());
    for (auto& entry : listed)
        list.push_back(std::move(entry.conversation));
    return list;
}
