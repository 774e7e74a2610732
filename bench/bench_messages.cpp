// Reading a large Messages database through a session: a plain backup whose
// sms.db holds 1,000,000 messages in 2,000 conversations, one of which has
// 100,000. Measures opening the session, listing the conversations and
// fetching pages of 200 at the newest, middle and oldest offsets of the big
// conversation, warm and as the first read after opening the database
// (run: scripts/bench bench_messages).
//
// Targets: the conversation list under 1 s, any page under 20 ms, the first
// one after opening included.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>

#include "fixtures/backup_fixture.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/session.h"

namespace {

// Times a session's reads over one generated database that the benchmarks share. build_sms_db
// writes the rows through prepared SQLite inserts, and Fixture packs the file into a backup and
// opens a session on it; fixture() does this on its first call, ahead of the first timing loop.
// The benchmarks read through that session, except the cold page, which opens its own MessagesDb
// on the session's working copy, and the opening benchmark, which repeats Session::open on the
// same backup. The page benchmarks rely on chat 1 being the big conversation.
constexpr int total_messages = 1'000'000;
constexpr int conversations = 2'000;
constexpr int big_conversation_messages = 100'000;
constexpr std::uint32_t page = 200;
constexpr std::int64_t start_ms = 1500000000000;  // 2017

class Prepared {
public:
    Prepared(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Prepared() { sqlite3_finalize(stmt_); }
    sqlite3_stmt* operator*() const { return stmt_; }
    // Expects a statement that returns no rows, since SQLITE_ROW also counts as failure. The reset
    // readies the statement for the next row but keeps its bindings, so a caller has to bind each
    // parameter that differs from the previous row.
    void run() {
        if (sqlite3_step(stmt_) != SQLITE_DONE)
            throw std::runtime_error("insert failed");
        sqlite3_reset(stmt_);
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// One transaction and prepared inserts: messages are spread over the chats
// in time order, the big chat taking every tenth; 5% carry an attachment
// and 5% get a reaction.
void build_sms_db(const std::filesystem::path& path) {
    fixtures::SmsDbBuilder builder(path);
    sqlite3* db = builder.handle();
    builder.execute("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;");
    builder.begin();
    std::vector<std::int64_t> handles;
    for (int i = 0; i < conversations; ++i)
        handles.push_back(builder.handle("+1555" + std::to_string(1000000 + i)));
    for (int i = 0; i < conversations; ++i)
        builder.chat("+1555" + std::to_string(1000000 + i), std::nullopt, {handles[i]});

    // The statements are declared after builder, so they are finalized before it is destroyed;
    // SQLite will not close a connection normally while statements are still open. ?5 fills date,
    // date_read and date_delivered alike.
    Prepared message(db,
                     "INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_from_me,"
                     " associated_message_type, associated_message_guid, attributedBody, cache_has_attachments,"
                     " date_read, date_delivered) VALUES (?1, ?2, ?3, ?4, 'iMessage', ?5, ?6, ?7, ?8, NULL, ?9, ?5, ?5)");
    Prepared join(db, "INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3)");
    Prepared attachment(db, "INSERT INTO attachment (ROWID, guid, filename, transfer_name, mime_type, total_bytes)"
                            " VALUES (?1, ?2, ?3, ?4, 'image/jpeg', 123456)");
    Prepared attachment_join(db, "INSERT INTO message_attachment_join (message_id, attachment_id) VALUES (?1, ?2)");

    std::mt19937_64 random(42);
    std::int64_t rowid = 0, attachment_id = 0;
    auto add = [&](std::int64_t chat, std::int64_t date, const std::string& guid, std::optional<std::int64_t> type,
                   const std::string& target, bool has_attachment) {
        ++rowid;
        sqlite3_bind_int64(*message, 1, rowid);
        sqlite3_bind_text(*message, 2, guid.c_str(), -1, SQLITE_TRANSIENT);
        std::string text = type ? std::string() : "Message number " + std::to_string(rowid) + " with some words in it";
        // Null has to be bound explicitly: the text of the previous plain message would otherwise
        // still be in place and a reaction would inherit it. The same holds for parameter 8 below,
        // the other way round.
        if (type)
            sqlite3_bind_null(*message, 3);
        else
            sqlite3_bind_text(*message, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        // Chat ids serve as 1-based indexes, chat 1 taking handles[0] and chat 2000 handles[1999],
        // which relies on the chats being numbered in the order they were created.
        sqlite3_bind_int64(*message, 4, handles[chat - 1]);
        sqlite3_bind_int64(*message, 5, date);
        sqlite3_bind_int64(*message, 6, rowid % 2);
        sqlite3_bind_int64(*message, 7, type.value_or(0));
        if (type)
            sqlite3_bind_text(*message, 8, target.c_str(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(*message, 8);
        sqlite3_bind_int64(*message, 9, has_attachment);
        message.run();
        sqlite3_bind_int64(*join, 1, chat);
        sqlite3_bind_int64(*join, 2, rowid);
        sqlite3_bind_int64(*join, 3, date);
        join.run();
        if (has_attachment) {
            ++attachment_id;
            std::string name = "IMG_" + std::to_string(attachment_id) + ".JPG";
            std::string file = "~/Library/SMS/Attachments/00/00/" + name;
            sqlite3_bind_int64(*attachment, 1, attachment_id);
            // The string here is a temporary that ends with this statement, so SQLITE_TRANSIENT,
            // which makes SQLite take its own copy, is required.
            sqlite3_bind_text(*attachment, 2, ("at_" + std::to_string(attachment_id)).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(*attachment, 3, file.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(*attachment, 4, name.c_str(), -1, SQLITE_TRANSIENT);
            attachment.run();
            sqlite3_bind_int64(*attachment_join, 1, rowid);
            sqlite3_bind_int64(*attachment_join, 2, attachment_id);
            attachment_join.run();
        }
    };

    // Both ends are inclusive, so chat 1 is never drawn here and gets its messages from the i % 10
    // branch alone: 100,000 of them, while the other 1,999 chats share 900,000, about 450 each.
    std::uniform_int_distribution<int> other_chat(2, conversations);
    for (int i = 0; i < total_messages; ++i) {
        std::int64_t chat = i % 10 == 0 ? 1 : other_chat(random);
        // One message a minute. The widening matters: 999,999 * 60000 is 59,999,940,000, too large
        // for a 32-bit int.
        std::int64_t date = fixtures::apple_ns(start_ms + std::int64_t{i} * 60000);
        std::string guid = "M-" + std::to_string(i);
        add(chat, date, guid, std::nullopt, "", random() % 20 == 0);
        // The reaction is an extra row beyond total_messages, so the table ends near 1,050,000
        // rows. It goes into the same chat as its message, with a type from 2000 to 2005 and the
        // message's guid behind p:0/ as target.
        if (random() % 20 == 0)
            add(chat, date + 1000000000, "R-" + std::to_string(i), 2000 + static_cast<std::int64_t>(random() % 6),
                "p:0/" + guid, false);
    }
    builder.commit();
}

struct Fixture {
    // Declared first, so the directory outlives the session that works inside it.
    fixtures::TempDir tmp{"bench_messages"};
    std::unique_ptr<Session> session;
    double build_seconds = 0, open_seconds = 0;

    Fixture() {
        using clock = std::chrono::steady_clock;
        auto start = clock::now();
        build_sms_db(tmp / "sms.db");
        fixtures::BackupBuilder backup(tmp / "backup");
        backup.add_file_from("HomeDomain", "Library/SMS/sms.db", tmp / "sms.db");
        backup.write();
        std::filesystem::remove(tmp / "sms.db");
        auto opened = clock::now();
        build_seconds = std::chrono::duration<double>(opened - start).count();
        session = Session::open(tmp / "backup", std::nullopt, tmp / "work").value();
        open_seconds = std::chrono::duration<double>(clock::now() - opened).count();
        std::fprintf(stderr, "fixture built in %.1f s; session opened in %.2f s\n", build_seconds, open_seconds);
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_Conversations(benchmark::State& state) {
    Session& session = *fixture().session;
    std::size_t listed = 0;
    for (auto _ : state)
        listed = session.conversations().value().size();
    state.counters["conversations"] = static_cast<double>(listed);
}
BENCHMARK(BM_Conversations)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Page(benchmark::State& state) {
    Session& session = *fixture().session;
    auto offset = static_cast<std::uint32_t>(state.range(0));
    session.messages(1, offset, page).value();  // statements prepared once
    // Read after the warm-up call, so the counter shows only statements prepared from here on; 0
    // means the timed loop reused them.
    auto preparations = session.messages_db().statement_preparations();
    std::size_t fetched = 0;
    for (auto _ : state)
        fetched = session.messages(1, offset, page).value().size();
    state.counters["messages"] = static_cast<double>(fetched);
    state.counters["preparations"] =
        static_cast<double>(session.messages_db().statement_preparations() - preparations);
}
// The offsets are 0, 50,000 and 99,800, the last leaving one page of the 100,000.
BENCHMARK(BM_Page)
    ->ArgName("offset")
    ->Arg(0)
    ->Arg(big_conversation_messages / 2)
    ->Arg(big_conversation_messages - page)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WholeConversationInRange(benchmark::State& state) {
    Session& session = *fixture().session;
    std::size_t fetched = 0;
    for (auto _ : state)
        fetched = session.messages_in_range(1, std::nullopt, std::nullopt).value().size();
    state.counters["messages"] = static_cast<double>(fetched);
}
// The first page read after opening the session's copy, which pays for
// whatever the reader does once per chat; the open itself is not timed.
void BM_ColdPage(benchmark::State& state) {
    Session& session = *fixture().session;
    auto offset = static_cast<std::uint32_t>(state.range(0));
    std::size_t fetched = 0;
    for (auto _ : state) {
        // A new MessagesDb each time keeps what one connection has cached from helping the next;
        // the operating system's file cache may still be warm.
        auto db = MessagesDb::open(session.work_dir() / "sms.db", Contacts{}).value();
        auto start = std::chrono::steady_clock::now();
        fetched = db.messages(1, offset, page).value().size();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["messages"] = static_cast<double>(fetched);
}
BENCHMARK(BM_ColdPage)
    ->ArgName("offset")
    ->Arg(0)
    ->Arg(big_conversation_messages / 2)
    ->Arg(big_conversation_messages - page)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

// Copying the Messages database out of the backup, hashing it and opening it.
void BM_SessionOpen(benchmark::State& state) {
    Fixture& shared = fixture();
    // The opened session is a temporary, so its destruction is timed along with the open.
    for (auto _ : state)
        benchmark::DoNotOptimize(Session::open(shared.tmp / "backup", std::nullopt, shared.tmp / "work").value());
}
BENCHMARK(BM_SessionOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK(BM_WholeConversationInRange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
