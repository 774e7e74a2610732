#include "store/messages_db.h"

MessagesDb::MessagesDb(sqlite::Connection conn, Schema schema, std::unordered_map<std::int64_t, std::string> handles,
                       Contacts contacts)
    : conn_(std::move(conn)), schema_(std::move(schema)), handles_(std::move(handles)), contacts_(std::move(contacts)) {}

Result<Schema> Schema::load(const sqlite::Connection& connection) {
    auto statement = TRY(connection.prepare("SELECT name FROM pragma_table_info('message')"));
    Schema schema;
    while (TRY(statement.step()))
        schema.columns.insert(TRY(statement.text(0)));
    return schema;
}

Result<MessagesDb> MessagesDb::open(const std::filesystem::path& path, Contacts contacts, Indexing indexing) {
    auto conn = TRY(messages::open_readonly(path));
    TRY_VOID(sqlite::require_tables(conn, {"message", "handle", "chat", "chat_message_join", "chat_handle_join",
                                           "attachment", "message_attachment_join"}));
    auto schema = TRY(Schema::load(conn));

    std::unordered_map<std::int64_t, std::string> handles;
    {
        auto statement = TRY(conn.prepare("SELECT ROWID, id FROM handle"));
        while (TRY(statement.step())) {
            auto rowid = TRY(statement.int64(0));
            handles.insert_or_assign(rowid, TRY(statement.text(1)));
        }
    }
    MessagesDb db(std::move(conn), std::move(schema), std::move(handles), std::move(contacts));
    // Only a speed-up: a database it cannot index (a missing table, an odd
    // value) is read by the statements, which report their own errors.
    if (indexing == Indexing::chats)
        (void)db.index_chats();
    // The copy is private to the session and never changes, so pages can be
    // read through a memory map instead of a read call each. Mapped only
    // after the index has read the whole message table once, which is
    // quicker through reads than through faulting in every page. Only a
    // speed-up: the reader works the same without it.
    (void)db.map_pages(true);
    return db;
}

Result<void> MessagesDb::map_pages(bool mapped) {
    return conn_.execute(mapped ? "PRAGMA mmap_size=2147418112" : "PRAGMA mmap_size=0");
}

std::optional<messages::Participant> MessagesDb::participant(std::optional<std::int64_t> handle_id) const {
    if (!handle_id)
        return std::nullopt;
    auto it = handles_.find(*handle_id);
    if (it == handles_.end())
        return std::nullopt;
    messages::Participant participant{it->second, std::nullopt};
    if (auto name = contacts_.name_for(it->second))
        participant.name = std::string(*name);
    return participant;
}
