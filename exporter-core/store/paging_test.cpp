// Pages of a chat against a straightforward reference: one statement that
// sorts the chat and takes LIMIT/OFFSET, the rows as the unpaged read maps
// them, and the reactions read from the page's earliest dated message on.
// Run over every kind of database the reader meets.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>

#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/messages_db.h"
#include "store/messages_time.h"
#include "store/reactions.h"
#include "store/sqlite.h"

namespace {

using fixtures::MessageRow;
using fixtures::SmsDbBuilder;

constexpr std::int64_t t0 = 1678795200000;  // 2023-03-14T12:00:00Z
constexpr std::int64_t minute = 60000;

enum class Dates { Nanoseconds, Seconds, Mixed };

// One kind of database to run the tests on. The last two flags default to off, so most variants
// give only a name, the columns and the date unit.
struct Variant {
    const char* name;
    std::set<std::string> columns;
    Dates dates;
    bool wal = false;
    bool drop_indexes = false;
};

// k is a minute, not a row number. Rows that share a minute therefore share a unit as well and are
// exact ties in the raw column, even in the mixed variant, where minutes divisible by three are
// stored in seconds.
std::optional<std::int64_t> raw_date(Dates dates, int k) {
    std::int64_t ms = t0 + k * minute;
    bool seconds = dates == Dates::Seconds || (dates == Dates::Mixed && k % 3 == 0);
    return seconds ? fixtures::apple_seconds(ms) : fixtures::apple_ns(ms);
}

// Two interleaved chats; the first has ties, undated (NULL and 0) messages,
// attachments and reactions (some removed, some older than their target,
// some undated, some aimed at the other chat or nowhere).
std::int64_t build(SmsDbBuilder& db, const Variant& variant) {
    // The fixed seed repeats the same rows from run to run. Adding or removing a draw changes
    // everything generated after it.
    std::mt19937 random(7);
    std::int64_t h1 = db.handle("+15551230001"), h2 = db.handle("a@example.com");
    std::int64_t chat = db.chat("main", std::nullopt, {h1, h2});
    std::int64_t other = db.chat("other", std::nullopt, {h1});
    int when = 0;
    std::vector<std::string> targets;
    for (int k = 0; k < 90; ++k) {
        if (variant.wal && k == 45)
            db.checkpoint();  // the rest stays in the log
        if (random() % 4 != 0)
            ++when;  // a quarter share their predecessor's date
        MessageRow row;
        row.guid = "m" + std::to_string(k);
        row.date = raw_date(variant.dates, when);
        // Gives NULL dates to rows 3, 20, 37 and so on, and zero dates to rows 5, 28, 51 and 74.
        // Both kinds are undated to the reader but differ in the raw sort.
        if (k % 17 == 3)
            row.date.reset();
        else if (k % 23 == 5)
            row.date = 0;
        row.text = "text " + std::to_string(k);
        row.handle_id = k % 3 == 0 ? h2 : h1;
        row.is_from_me = k % 5 == 0;
        row.cache_has_attachments = k % 11 == 0;
        // Every sixth message goes to the other chat, which leaves 75 of the 90 in the chat under
        // test.
        auto id = db.message(k % 6 == 5 ? other : chat, row);
        if (row.cache_has_attachments)
            db.attachment(id, "~/Library/SMS/Attachments/" + row.guid, row.guid + ".jpg", "image/jpeg", 10);
        targets.push_back(row.guid);

        if (random() % 2 == 0) {
            // Picks from the guids of both chats, the current row included, so a reaction may
            // point to a message that its own chat does not contain.
            int target = static_cast<int>(random() % targets.size());
            // Gives 2000 to 2007 for a new reaction and, about one time in four, 3000 to 3007 for
            // a removal, which may well have nothing to remove.
            std::int64_t type = (random() % 4 == 0 ? 3000 : 2000) + static_cast<std::int64_t>(random() % 8);
            const char* prefix = random() % 2 ? "p:0/" : "bp:";
            MessageRow reaction;
            reaction.guid = "r" + std::to_string(k);
            int lag = static_cast<int>(random() % 5) - 2;  // may predate its target
            reaction.date = random() % 13 == 0 ? std::nullopt : raw_date(variant.dates, when + lag);
            reaction.associated_message_type = type;
            reaction.associated_message_guid = k % 19 == 0 ? "p:0/nowhere" : prefix + targets[target];
            if (type % 1000 == 6)
                reaction.associated_message_emoji = "\U0001F984";
            reaction.handle_id = random() % 2 ? h1 : h2;
            reaction.is_from_me = random() % 4 == 0;
            db.message(k % 7 == 6 ? other : chat, reaction);
        }
    }
    // Dropped after all rows are written. Indexes may change how fast a page is found but never
    // which rows it holds, so the results have to stay the same.
    if (variant.drop_indexes)
        db.execute("DROP INDEX chat_message_join_idx_message_id_only;"
                   "DROP INDEX chat_message_join_idx_message_date_id_chat_id;"
                   "DROP INDEX message_idx_handle; DROP INDEX message_idx_date;"
                   "DROP INDEX message_idx_associated_message;"
                   "DROP INDEX message_attachment_join_idx_message_id;");
    return chat;
}

// A separate read-only connection, closed by its destructor, so that the reference query does not
// run through the reader it is meant to check.
struct Raw {
    sqlite3* db = nullptr;
    explicit Raw(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("open reference");
    }
    ~Raw() { sqlite3_close_v2(db); }
};

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Stmt() { sqlite3_finalize(s); }
};

// Takes the mapped rows from the unpaged read, so what is checked here is which messages a page
// holds, their order and their reactions, not how columns are mapped.
std::vector<messages::Message> reference_page(const Raw& raw, const MessagesDb& db,
                                              const std::map<std::int64_t, messages::Message>& rows,
                                              std::int64_t chat, std::int64_t offset, std::int64_t limit) {
    // SQLite treats NULL as smaller than any value, so with descending order the undated messages
    // come last and count as the oldest.
    Stmt page(raw.db,
              "SELECT m.ROWID FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID"
              " WHERE j.chat_id = ?1 AND (m.associated_message_type IS NULL OR m.associated_message_type = 0)"
              " ORDER BY m.date DESC, m.ROWID DESC LIMIT ?2 OFFSET ?3");
    sqlite3_bind_int64(page.s, 1, chat);
    sqlite3_bind_int64(page.s, 2, limit);
    sqlite3_bind_int64(page.s, 3, offset);
    std::vector<messages::Message> list;
    while (sqlite3_step(page.s) == SQLITE_ROW) {
        auto message = rows.at(sqlite3_column_int64(page.s, 0));
        // These reactions were read with the bound of the whole chat. The page has its own bound,
        // so they are rebuilt below.
        message.reactions.clear();
        // The query runs newest first; inserting at the front turns the page round to oldest
        // first.
        list.insert(list.begin(), std::move(message));
    }
    if (list.empty())
        return list;

    std::optional<std::int64_t> bound;
    for (const auto& m : list)
        if (m.date_ms && (!bound || *m.date_ms < *bound))
            bound = m.date_ms;
    // NULL stands in for a missing emoji column so that the later column numbers stay the same.
    // The bound compares normalised milliseconds, while the sort uses the raw date.
    std::string sql = std::string("SELECT m.associated_message_guid, m.associated_message_type, ") +
                      (db.schema().has("associated_message_emoji") ? "m.associated_message_emoji" : "NULL") +
                      ", m.is_from_me, m.handle_id FROM message m JOIN chat_message_join j ON j.message_id = m.ROWID"
                      " WHERE j.chat_id = ?1 AND m.associated_message_type BETWEEN 2000 AND 3999" +
                      (bound ? std::string(" AND ") + messages::date_unix_ms_sql + " >= ?2" : "") +
                      " ORDER BY m.date, m.ROWID";
    Stmt reactions(raw.db, sql);
    sqlite3_bind_int64(reactions.s, 1, chat);
    // The second parameter exists in the statement only when there is a bound.
    if (bound)
        sqlite3_bind_int64(reactions.s, 2, *bound);

    std::map<std::string, std::size_t> position;
    // Where two messages share a guid the later one overwrites the earlier, so the last of them
    // receives the reactions.
    for (std::size_t i = 0; i < list.size(); ++i)
        position[list[i].guid] = i;
    using Key = std::pair<std::size_t, std::string>;
    // A removed reaction leaves an empty slot instead of no entry. A sender who reacts again
    // therefore keeps the place in the order that the first reaction took.
    std::map<Key, std::optional<messages::Reaction>> standing;
    std::vector<Key> order;
    while (sqlite3_step(reactions.s) == SQLITE_ROW) {
        auto guid = reinterpret_cast<const char*>(sqlite3_column_text(reactions.s, 0));
        if (!guid)
            continue;
        auto target = position.find(std::string(messages::reaction_target(guid)));
        if (target == position.end())
            continue;
        std::int64_t type = sqlite3_column_int64(reactions.s, 1);
        bool from_me = sqlite3_column_int64(reactions.s, 3) != 0;
        std::optional<std::int64_t> handle;
        if (sqlite3_column_type(reactions.s, 4) != SQLITE_NULL)
            handle = sqlite3_column_int64(reactions.s, 4);
        // My own reactions share one key whatever handle their rows carry. An absent handle
        // becomes -1, so such rows form a single sender.
        Key key{target->second, from_me ? "me" : std::to_string(handle.value_or(-1))};
        if (!standing.contains(key))
            order.push_back(key);
        auto& slot = standing[key];
        // Cleared for additions and removals alike. Types up to 2999 then fill the slot again, so
        // 2001 followed by 3001 leaves nothing and a later 2003 stands alone.
        slot.reset();
        if (type <= 2999) {
            std::optional<std::string> emoji;
            if (auto text = sqlite3_column_text(reactions.s, 2))
                emoji = reinterpret_cast<const char*>(text);
            slot = messages::Reaction{messages::reaction_emoji(type, emoji), from_me,
                                      from_me ? std::nullopt : db.participant(handle)};
        }
    }
    for (const auto& key : order)
        if (auto& reaction = standing[key])
            list[key.first].reactions.push_back(*reaction);
    return list;
}

class Paging : public testing::TestWithParam<Variant> {};

TEST_P(Paging, EveryPageEqualsTheReference) {
    const auto& variant = GetParam();
    fixtures::TempDir dir;
    auto path = dir / "sms.db";
    std::int64_t chat = 0;
    if (variant.wal) {
        // The builder is still open while its files are copied, so the newer half of the rows is
        // still in the log. The copy's log has to be merged before the reader opens the file.
        SmsDbBuilder db(dir / "phone.db", variant.columns, true);
        chat = build(db, variant);
        db.copy_open_files(path);
        ASSERT_TRUE(messages::merge_wal(path));
    } else {
        SmsDbBuilder db(path, variant.columns);
        chat = build(db, variant);
    }

    // Read with the chat index that opening makes, and without it.
    for (auto indexing : {MessagesDb::Indexing::chats, MessagesDb::Indexing::none}) {
        SCOPED_TRACE(indexing == MessagesDb::Indexing::chats ? "indexed" : "not indexed");
        auto opened = MessagesDb::open(path, {}, indexing);
        ASSERT_TRUE(opened) << opened.error();
        auto& db = *opened;
        // Makes sure that the two rounds really differ, since otherwise the same path would be
        // tested twice.
        EXPECT_EQ(db.indexed(), indexing == MessagesDb::Indexing::chats);
        auto all = db.messages_in_range(chat, std::nullopt, std::nullopt);
        ASSERT_TRUE(all) << all.error();
        std::map<std::int64_t, messages::Message> rows;
        std::size_t reacted = 0;
        for (const auto& m : *all) {
            rows[m.id] = m;
            reacted += !m.reactions.empty();
        }
        ASSERT_GT(reacted, 5u);  // the fixture exercises the reactions
        Raw raw(path);

        auto total = static_cast<std::uint32_t>(all->size());
        for (std::uint32_t limit : {1u, 7u, 200u, 0u}) {
            // Runs to one past the end, so pages starting at and beyond the last message are
            // covered. With a limit of 0 the offset moves by 5, as it would otherwise never
            // advance. With 75 messages and a limit of 7, the last full step starts at 70 and
            // returns five.
            for (std::uint32_t offset = 0; offset <= total + 1; offset += limit ? limit : 5) {
                auto page = db.messages(chat, offset, limit);
                ASSERT_TRUE(page) << page.error();
                EXPECT_EQ(*page, reference_page(raw, db, rows, chat, offset, limit))
                    << variant.name << " offset " << offset << " limit " << limit;
            }
        }
        // A whole-chat page is the unpaged read, reactions included.
        auto whole = db.messages(chat, 0, total);
        ASSERT_TRUE(whole);
        EXPECT_EQ(*whole, *all);
    }
}

// Every part of a range read in turn, whatever the part's size, against the
// whole read: the same messages in the same order, reactions included.
void expect_parts_make_the_whole(MessagesDb& db, std::int64_t chat, std::optional<std::int64_t> from,
                                 std::optional<std::int64_t> to) {
    auto whole = db.messages_in_range(chat, from, to);
    ASSERT_TRUE(whole) << whole.error();
    auto range = db.range(chat, from, to);
    ASSERT_TRUE(range) << range.error();
    ASSERT_EQ(range->size(), whole->size());
    // Sizes of one, a few and many, and finally one larger than the range itself, which has to be
    // read in a single part.
    for (std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{50}, whole->size() + 1}) {
        std::vector<messages::Message> joined;
        for (std::size_t begin = 0; begin < range->size(); begin += part) {
            // The end may lie beyond the range: with 75 messages and parts of 50, the second part
            // asks for 50 to 100 and gets the remaining 25.
            auto piece = db.range_part(*range, begin, begin + part);
            ASSERT_TRUE(piece) << piece.error();
            joined.insert(joined.end(), piece->begin(), piece->end());
        }
        EXPECT_EQ(joined, *whole) << "parts of " << part << " from " << from.value_or(-1) << " to "
                                  << to.value_or(-1);
    }
    // Starting exactly at the end is allowed and gives an empty part, not an error.
    auto past = db.range_part(*range, range->size(), range->size() + 5);
    ASSERT_TRUE(past);
    EXPECT_TRUE(past->empty());
}

TEST_P(Paging, ARangeReadInPartsIsTheWholeRead) {
    const auto& variant = GetParam();
    fixtures::TempDir dir;
    auto path = dir / "sms.db";
    std::int64_t chat = 0;
    {
        SmsDbBuilder db(path, variant.columns);
        chat = build(db, variant);
    }
    for (auto indexing : {MessagesDb::Indexing::chats, MessagesDb::Indexing::none}) {
        auto opened = MessagesDb::open(path, {}, indexing);
        ASSERT_TRUE(opened) << opened.error();
        using Bound = std::optional<std::int64_t>;
        // The four shapes a period can take: open, only a start, only an end, and both. The open
        // one also includes the undated messages.
        for (auto [from, to] : {std::pair<Bound, Bound>{std::nullopt, std::nullopt}, {t0 + 20 * minute, std::nullopt},
                                {std::nullopt, t0 + 40 * minute}, {t0 + 20 * minute, t0 + 40 * minute}})
            expect_parts_make_the_whole(*opened, chat, from, to);
    }
}

TEST(RangeParts, ReactionsKeepTheWholeRangesBoundAndTheLastMessageOfEachGuid) {
    fixtures::TempDir dir;
    auto path = dir / "sms.db";
    std::int64_t chat = 0;
    {
        SmsDbBuilder db(path, fixtures::all_optional_columns());
        const std::int64_t h = db.handle("+15551230001");
        chat = db.chat("main", std::nullopt, {h});
        // A target makes the row a reaction of type 2001. Without one the guid doubles as the
        // text, which later tells x and y apart although their guids are the same.
        auto add = [&](std::string guid, int minutes, std::optional<std::string> target = std::nullopt) {
            MessageRow row;
            row.guid = std::move(guid);
            row.date = raw_date(Dates::Nanoseconds, minutes);
            row.handle_id = h;
            if (target) {
                row.associated_message_type = 2001;
                row.associated_message_guid = "p:0/" + *target;
            } else {
                row.text = row.guid;
            }
            db.message(chat, row);
        };
        add("a", 10);
        add("b", 20);
        add("early", 15, "b");  // before its target, after the range's first message
        add("c", 30);
        add("x", 40);
        add("y", 50);
        add("to-x", 60, "x");
        // A phone's table need not keep guids unique: copy it without its
        // constraint and give y the guid of x.
        db.execute("CREATE TABLE message_copy AS SELECT * FROM message; DROP TABLE message;"
                   "ALTER TABLE message_copy RENAME TO message; UPDATE message SET guid = 'x' WHERE guid = 'y';");
    }
    for (auto indexing : {MessagesDb::Indexing::chats, MessagesDb::Indexing::none}) {
        auto opened = MessagesDb::open(path, {}, indexing);
        ASSERT_TRUE(opened) << opened.error();
        auto whole = opened->messages_in_range(chat, std::nullopt, std::nullopt);
        ASSERT_TRUE(whole);
        // a, b, c and the two messages that now share the guid x. The rows early and to-x are
        // reactions and are not counted.
        ASSERT_EQ(whole->size(), 5u);
        EXPECT_EQ((*whole)[1].reactions.size(), 1u) << "b keeps the reaction dated before it";
        EXPECT_TRUE((*whole)[3].reactions.empty()) << "the first x does not take x's reaction";
        EXPECT_EQ((*whole)[4].reactions.size(), 1u) << "the last x does";
        // In parts of one, b stands alone at minute 20 and by its own date would lose the reaction
        // from minute 15. It keeps it because the bound of the whole range, minute 10, applies to
        // each part.
        expect_parts_make_the_whole(*opened, chat, std::nullopt, std::nullopt);
        // Now the range itself starts at minute 20, so that reaction drops out of the whole read
        // and has to be missing from the parts too.
        expect_parts_make_the_whole(*opened, chat, t0 + 20 * minute, std::nullopt);

        // A reply quotes the last message with the guid, as the reaction lands.
        auto range = opened->range(chat, std::nullopt, std::nullopt);
        ASSERT_TRUE(range);
        using Position = std::optional<std::size_t>;
        // x occurs at positions 3 and 4, and the last one counts. y no longer exists under that
        // guid, and early is a reaction, so neither has a position.
        for (auto [guid, position] : {std::pair<std::string, Position>{"x", 4}, {"a", 0}, {"c", 2}, {"y", std::nullopt},
                                      {"", std::nullopt}, {"early", std::nullopt}}) {
            auto found = opened->last_of_guid(*range, guid);
            ASSERT_TRUE(found) << found.error();
            EXPECT_EQ(*found, position) << guid;
        }
        auto row = opened->range_row(*range, 4);
        ASSERT_TRUE(row) << row.error();
        // The text shows that position 4 is the message once called y. A single row comes without
        // reactions, although the whole read attaches one to it.
        EXPECT_EQ(row->text, "y");
        EXPECT_TRUE(row->reactions.empty());
        // The range has five rows, so position 5 is past the end. Unlike an empty part, this is an
        // error.
        EXPECT_FALSE(opened->range_row(*range, 5));
    }
}

// Runs both parameterised tests once for each variant and names each run after it. GoogleTest
// accepts only letters, digits and underscores there, hence no_indexes.
INSTANTIATE_TEST_SUITE_P(
    Databases, Paging,
    testing::Values(Variant{"modern", fixtures::all_optional_columns(), Dates::Nanoseconds},
                    Variant{"legacy", fixtures::legacy_optional_columns(), Dates::Seconds},
                    Variant{"mixed", fixtures::all_optional_columns(), Dates::Mixed},
                    Variant{"wal", fixtures::all_optional_columns(), Dates::Nanoseconds, true},
                    Variant{"no_indexes", fixtures::all_optional_columns(), Dates::Mixed, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
