// The conversation list: chats with their participants and display titles.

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

    std::vector<messages::Conversation> list;
    auto statement = TRY(conn_.prepare(chats_sql));
    while (TRY(statement.step())) {
        messages::Conversation conversation;
        conversation.id = TRY(statement.int64(0));
        conversation.identifier = TRY(statement.opt_text(1)).value_or("");
        conversation.display_name = TRY(statement.opt_text(2));
        if (conversation.display_name && conversation.display_name->empty())
            conversation.display_name.reset();
        conversation.service = TRY(statement.opt_text(3)).value_or("");
        conversation.message_count = TRY(statement.int64(4));
        conversation.last_message_ms = messages::to_unix_ms(TRY(statement.opt_int64(5)));
        if (auto it = participants.find(conversation.id); it != participants.end())
            conversation.participants = std::move(it->second);
        conversation.title = title_of(conversation, contacts_);
        list.push_back(std::move(conversation));
    }
    return list;
}
