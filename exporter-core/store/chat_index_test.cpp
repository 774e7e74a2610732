// The chat index made at open against the statements it stands in for: the
// same conversation list, pages and reactions over databases with odd rows,
// and no index at all where a value could not be ordered as SQLite does.
#include <gtest/gtest.h>

#include <set>

#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/messages_db.h"

namespace {

using fixtures::MessageRow;
using fixtures::SmsDbBuilder;

constexpr std::int64_t t0 = 1678795200000;  // 2023-03-14T12:00:00Z
constexpr std::int64_t minute = 60000;

MessageRow row(std::string guid, std::optional<std::int64_t> date, std::optional<std::int64_t> type = std::nullopt,
               std::optional<std::string> target = std::nullopt, bool from_me = false) {
    MessageRow m;
    m.guid = std::move(guid);
    m.date = date;
    m.text = m.guid;
    m.associated_message_type = type;
    m.associated_message_guid = std::move(target);
    m.is_from_me = from_me;
    m.handle_id = 1;
    return m;
}

std::int64_t ns(int k) { return fixtures::apple_ns(t0 + k * minute); }
std::int64_t s(int k) { return fixtures::apple_seconds(t0 + k * minute); }

// Chats whose orders and summaries the index must get exactly right: mixed
// units, ties, undated rows, other associated types, reactions aimed inside
// and outside the chat, messages in two chats, deleted messages (ROWID gaps
// and dangling joins), duplicate and NULL join rows, a chat id missing from
// the chat table, and chats tied on their latest date.
void build_odd(const std::filesystem::path& path, const char* then = nullptr) {
    SmsDbBuilder db(path);
    db.begin();
    auto h = db.handle("+15550001");
    auto mixed = db.chat("mixed", std::nullopt, {h});
    auto undated = db.chat("undated", std::nullopt, {h});
    auto reactions_only = db.chat("reactions only", std::nullopt, {h});
    auto tie = db.chat("tie", std::string("Tie"), {});

    const std::vector<std::optional<std::int64_t>> dates = {ns(5), s(5), ns(5), std::nullopt, 0, -7, ns(9),
                                                            s(1), ns(3), ns(3), ns(9), std::nullopt};
    for (std::size_t k = 0; k < dates.size(); ++k)
        db.message(mixed, row("m" + std::to_string(k), dates[k]));
    db.message(mixed, row("group-event", ns(20), 1000));
    db.message(mixed, row("r-heart", ns(6), 2000, std::string("p:0/m0")));
    db.message(mixed, row("r-like", ns(2), 2001, std::string("p:1/m6"), true));
    db.message(mixed, row("r-removed", ns(7), 3000, std::string("p:0/m0")));
    db.message(mixed, row("r-undated", std::nullopt, 2003, std::string("bp:m2")));
    db.message(mixed, row("r-no-target", ns(8), 2004));
    db.message(mixed, row("r-elsewhere", ns(8), 2005, std::string("p:0/u0")));
    db.message(mixed, row("r-beyond", ns(30), 4000, std::string("p:0/m0")));

    db.message(undated, row("u0", std::nullopt));
    db.message(undated, row("u1", std::nullopt));
    db.message(reactions_only, row("ro", ns(40), 2000, std::string("p:0/m1")));
    db.message(tie, row("t0", ns(9)));
    auto shared = db.message(mixed, row("shared", ns(9)));
    db.join(tie, shared);

    db.execute(
        "DELETE FROM message WHERE guid IN ('m4', 'u1');"
        // A join table as an old phone kept it: no key, so rows may repeat.
        "CREATE TABLE old_join AS SELECT chat_id, message_id, message_date FROM chat_message_join;"
        "DROP TABLE chat_message_join;"
        "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER, message_date INTEGER DEFAULT 0);"
        "INSERT INTO chat_message_join SELECT * FROM old_join;"
        "DROP TABLE old_join;"
        "INSERT INTO chat_message_join (chat_id, message_id)"
        " SELECT chat_id, message_id FROM chat_message_join WHERE message_id = 2;"
        "INSERT INTO chat_message_join (chat_id, message_id) VALUES (NULL, 1), (1, NULL), (77, 3), (77, 7);"
        // A message far beyond the others.
        "INSERT INTO message (ROWID, guid, text, date, handle_id, associated_message_type)"
        " VALUES (900000, 'far', 'far', 0, 1, 0);"
        "INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, 900000);");
    if (then)
        db.execute(then);
    db.commit();
}

void expect_same_reads(MessagesDb& indexed, MessagesDb& plain, const std::vector<std::int64_t>& chats,
                       std::string_view label) {
    EXPECT_EQ(indexed.conversations(), plain.conversations()) << label;
    for (auto chat : chats) {
        for (std::uint32_t limit : {3u, 50u}) {
            for (std::uint32_t offset = 0; offset < 24; offset += limit) {
                EXPECT_EQ(indexed.messages(chat, offset, limit), plain.messages(chat, offset, limit))
                    << label << ": chat " << chat << " offset " << offset << " limit " << limit;
            }
        }
    }
}

TEST(ChatIndex, ReadsExactlyAsTheStatements) {
    fixtures::TempDir dir;
    build_odd(dir / "sms.db");
    auto indexed = MessagesDb::open(dir / "sms.db", {});
    auto plain = MessagesDb::open(dir / "sms.db", {}, MessagesDb::Indexing::none);
    ASSERT_TRUE(indexed && plain);
    ASSERT_TRUE(indexed->indexed());
    ASSERT_FALSE(plain->indexed());

    auto list = indexed->conversations();
    ASSERT_TRUE(list) << list.error();
    std::vector<std::string> order;
    for (const auto& c : *list)
        order.push_back(c.identifier);
    // Chats tied on their latest date by ROWID, newest first; the undated chat last.
    EXPECT_EQ(order, (std::vector<std::string>{"tie", "mixed", "undated"}));
    EXPECT_EQ((*list)[1].message_count, 14);  // 11 left, one twice, the shared one, the far one
    expect_same_reads(*indexed, *plain, {1, 2, 3, 4, 77, 999}, "odd rows");

    auto first = indexed->messages(1, 0, 100);
    ASSERT_TRUE(first);
    std::size_t reactions = 0;
    for (const auto& m : *first)
        reactions += m.reactions.size();
    EXPECT_EQ(reactions, 1u);  // the like; the heart was taken back, the undated one is out of bounds
}

// One value that the index cannot order as SQLite does leaves the database
// without it, and every read then is the statements' own, errors included.
TEST(ChatIndex, OddValuesLeaveTheDatabaseUnindexed) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"real date", "UPDATE message SET date = 12.5 WHERE guid = 'm1'"},
        {"text date", "UPDATE message SET date = 'soon' WHERE guid = 'u0'"},
        {"text chat id", "INSERT INTO chat_message_join (chat_id, message_id) VALUES ('1x', 1)"},
        {"real message id", "INSERT INTO chat_message_join (chat_id, message_id) VALUES (1, 2.5)"},
        {"text flag on a reaction", "UPDATE message SET is_from_me = 'yes' WHERE guid = 'r-heart'"},
        {"blob guid on a reaction", "UPDATE message SET associated_message_guid = x'00' WHERE guid = 'r-elsewhere'"},
        {"real reaction type", "UPDATE message SET associated_message_type = 2000.5 WHERE guid = 'r-like'"},
    };
    for (const auto& [label, sql] : cases) {
        fixtures::TempDir dir;
        build_odd(dir / "sms.db", sql);
        auto indexed = MessagesDb::open(dir / "sms.db", {});
        auto plain = MessagesDb::open(dir / "sms.db", {}, MessagesDb::Indexing::none);
        ASSERT_TRUE(indexed && plain) << label;
        EXPECT_FALSE(indexed->indexed()) << label;
        expect_same_reads(*indexed, *plain, {1, 2, 77}, label);
    }
}

}  // namespace
