// The Messages reader over generated databases: conversations and titles,
// message rows, paging, periods, attachments, reactions and schema variants.
#include "store/messages_db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "fixtures/addressbook_fixture.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"

namespace {

using fixtures::MessageRow;
using fixtures::SmsDbBuilder;

constexpr std::int64_t t0 = 1678795200000;  // 2023-03-14T12:00:00Z
constexpr std::int64_t minute = 60000;

// The same instant, k minutes after t0, in the two units the date column can hold. Tests may mix
// both in one table and still compare against t0 + k * minute, because the reader normalises each
// value by itself.
std::int64_t ns_at(int k) { return fixtures::apple_ns(t0 + k * minute); }
std::int64_t s_at(int k) { return fixtures::apple_seconds(t0 + k * minute); }

// Leaves the association fields at the fixture's defaults, which is what makes the row count as a
// message and not as a reaction. An absent date is stored as NULL.
MessageRow text_row(std::string guid, std::optional<std::int64_t> date, std::string text, std::int64_t handle = 0,
                    bool from_me = false) {
    MessageRow row;
    row.guid = std::move(guid);
    row.date = date;
    row.text = std::move(text);
    row.handle_id = handle;
    row.is_from_me = from_me;
    return row;
}

// No text is set: a reaction is told apart by its type, where 2000 and up adds and 3000 and up
// removes. The target may carry a prefix, so "p:0/g1", "bp:removed" and plain "again" are all
// valid.
MessageRow reaction_row(std::string guid, std::optional<std::int64_t> date, std::int64_t type, std::string target,
                        std::int64_t handle, bool from_me = false) {
    MessageRow row;
    row.guid = std::move(guid);
    row.date = date;
    row.associated_message_type = type;
    row.associated_message_guid = std::move(target);
    row.handle_id = handle;
    row.is_from_me = from_me;
    return row;
}

// Throws on failure so that a broken setup ends the test at once with the reader's own message.
// Tests that expect opening to fail call MessagesDb::open themselves.
MessagesDb open_db(const std::filesystem::path& path, Contacts contacts = {}) {
    auto db = MessagesDb::open(path, std::move(contacts));
    if (!db)
        throw std::runtime_error(db.error().display());
    return std::move(*db);
}

Contacts sample_contacts(const fixtures::TempDir& dir) {
    auto path = dir / "AddressBook.sqlitedb";
    {
        // The block ends the builder's life before Contacts::load opens the same path, so writing
        // is over by the time the file is read. The tests below write their databases the same
        // way.
        fixtures::AddressBookBuilder book(path);
        auto alice = book.person("Alice", "Smith");
        // Has to match handles written without punctuation or country code, such as 5551234567.
        // The last ten digits are what both forms share.
        book.phone(alice, "+1 (555) 123-4567");
        auto carol = book.person(std::nullopt, std::nullopt, "Carol's Bakery");
        book.phone(carol, "555-999-0000");
        auto dave = book.person("Dave", std::nullopt);
        book.email(dave, " Dave@Example.COM ");
    }
    auto contacts = Contacts::load(path);
    if (!contacts)
        throw std::runtime_error(contacts.error().display());
    return std::move(*contacts);
}

// Keeps the order of the list, so comparing two results checks sorting as well as membership.
std::vector<std::string> guids(const std::vector<messages::Message>& list) {
    std::vector<std::string> out;
    for (const auto& m : list)
        out.push_back(m.guid);
    return out;
}

// --- Conversations ---

TEST(Conversations, TitlesCountsAndOrder) {
    fixtures::TempDir dir;
    auto path = dir / "sms.db";
    {
        SmsDbBuilder db(path);
        // Created before bob, so alice has the lower handle ROWID. The group chat below joins bob
        // first, and the title must nevertheless start with Alice Smith.
        auto alice = db.handle("5551234567");       // contact "Alice Smith"
        auto bob = db.handle("bob@example.com");    // no contact
        auto dave = db.handle("dave@example.com");  // contact "Dave"

        // A named group keeps its name whatever its participants.
        auto named = db.chat("chat1001", std::string("Family"), {alice, bob});
        db.message(named, text_row("n1", ns_at(1), "hi", alice));
        // Unnamed group: contact names, else handles, in handle ROWID order.
        auto group = db.chat("chat1002", std::string(""), {bob, alice});
        db.message(group, text_row("g1", ns_at(5), "one", bob));
        db.message(group, text_row("g2", ns_at(6), "two", alice));
        db.message(group, text_row("g3", ns_at(7), "three", 0, true));
        db.message(group, reaction_row("g-r1", ns_at(20), 2000, "p:0/g1", bob));  // newer, but not counted
        db.message(group, reaction_row("g-r2", ns_at(21), 2001, "p:0/g2", alice));
        // No participants: the identifier's contact name, else the identifier.
        auto by_identifier = db.chat("+1 555 999 0000", std::nullopt, {});
        // The identifier has a country code that the stored 555-999-0000 lacks, yet both lead to
        // the same contact. That contact has no first or last name, so its organisation becomes
        // the title.
        db.message(by_identifier, text_row("i1", ns_at(3), "x"));
        // A joined handle without a row yields no participant, so this chat falls back to its
        // identifier just as if nobody had been joined. No contact has that number either, so the
        // raw identifier is the title.
        auto bare = db.chat("+1 555 000 1111", std::string(""), {999});  // handle missing from the table
        db.message(bare, text_row("b1", ns_at(2), "x"));
        // A name of spaces counts as present.
        auto spaces = db.chat("dave@example.com", std::string("   "), {dave});
        // If the spaces were trimmed to an empty name, the title would become Dave's contact name
        // instead.
        db.message(spaces, text_row("s1", ns_at(4), "x"));
        // Only reactions: not listed.
        auto reactions_only = db.chat("chat1003", std::nullopt, {bob});
        // At minute 30 this is the newest nanosecond date in the table. The chat would head the
        // list if a reaction were enough to list it.
        db.message(reactions_only, reaction_row("r-only", ns_at(30), 2000, "n1", bob));
        // A chat dated in seconds sorts after every nanosecond-dated chat.
        auto old = db.chat("old", std::string("Old"), {});
        // Once normalised, minute 100 is the latest message here, but chats are ordered by the
        // stored number: 700494000 seconds is far below 700488060000000000 nanoseconds. Only the
        // reported last_message_ms is converted, which the final check confirms.
        db.message(old, text_row("o1", s_at(100), "x"));
        // Equal latest dates: the newer chat first.
        auto tie_a = db.chat("tie-a", std::string("Tie A"), {});
        // Minute 1 is also the latest date of chat1001, which was created earlier, so this chat
        // has to come out ahead of it.
        db.message(tie_a, text_row("ta", ns_at(1), "x"));
        // A message joined to two chats counts in both.
        auto shared = db.message(0, text_row("shared", ns_at(0), "x"));
        db.join(tie_a, shared);
        db.join(named, shared);
    }
    auto db = open_db(path, sample_contacts(dir));
    auto list = db.conversations();
    ASSERT_TRUE(list) << list.error();

    // Collected in list order, so a single comparison covers titles, sorting and the absence of
    // chat1003.
    std::vector<std::pair<std::string, std::string>> identifiers_and_titles;
    for (const auto& c : *list)
        identifiers_and_titles.emplace_back(c.identifier, c.title);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"chat1002", "Alice Smith, bob@example.com"},
        {"dave@example.com", "   "},
        {"+1 555 999 0000", "Carol's Bakery"},
        {"+1 555 000 1111", "+1 555 000 1111"},
        {"tie-a", "Tie A"},
        {"chat1001", "Family"},
        {"old", "Old"},
    };
    EXPECT_EQ(identifiers_and_titles, expected);

    const auto& group = (*list)[0];
    EXPECT_EQ(group.message_count, 3);
    // The group would be first with or without its reactions at minutes 20 and 21, so its position
    // proves nothing about them. This date does: it has to stay at minute 7, the last real
    // message.
    EXPECT_EQ(group.last_message_ms, t0 + 7 * minute);
    // An empty stored name is reported as absent, while the name of three spaces in the next chat
    // is passed on unchanged.
    EXPECT_EQ(group.display_name, std::nullopt);
    EXPECT_EQ(group.service, "iMessage");
    ASSERT_EQ(group.participants.size(), 2u);
    EXPECT_EQ(group.participants[0], (messages::Participant{"5551234567", "Alice Smith"}));  // lower handle ROWID
    EXPECT_EQ(group.participants[1], (messages::Participant{"bob@example.com", std::nullopt}));
    EXPECT_EQ((*list)[1].display_name, "   ");
    EXPECT_TRUE((*list)[3].participants.empty());
    EXPECT_EQ((*list)[4].message_count, 2);  // its own message and the shared one
    EXPECT_EQ((*list)[5].message_count, 2);  // its own message and message 9
    EXPECT_EQ((*list)[5].display_name, "Family");
    EXPECT_EQ((*list)[6].last_message_ms, t0 + 100 * minute);
}

// Covers three outcomes: no chats gives an empty list and no error, a bad value fails the call
// that reads it, and a missing table already fails the opening. The last case therefore avoids the
// throwing helper.
TEST(Conversations, EmptyDatabaseAndBrokenTables) {
    fixtures::TempDir dir;
    { SmsDbBuilder db(dir / "empty.db"); }
    auto empty = open_db(dir / "empty.db").conversations();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    {
        SmsDbBuilder db(dir / "null-chat.db");
        // There are no chats, so skipping this row would give an empty list. The NULL chat id has
        // to be reported as a database error instead.
        db.execute("INSERT INTO chat_handle_join VALUES (NULL, 1)");
    }
    auto broken = open_db(dir / "null-chat.db").conversations();
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind(), error::Kind::Database);

    {
        SmsDbBuilder db(dir / "no-handle.db");
        db.execute("DROP TABLE handle");
    }
    auto no_handle = MessagesDb::open(dir / "no-handle.db", {});
    ASSERT_FALSE(no_handle);
    EXPECT_EQ(no_handle.error().kind(), error::Kind::Database);
}

// --- Message rows ---

TEST(MessageRows, MapsEveryColumnOfTheModernSchema) {
    fixtures::TempDir dir;
    auto path = dir / "sms.db";
    std::int64_t chat = 0, photo_message = 0, later_att = 0, earlier_att = 0;
    {
        SmsDbBuilder db(path);
        auto alice = db.handle("+1 (555) 123-4567");
        chat = db.chat("+15551234567", std::nullopt, {alice});
        // The three bytes at the end are U+FFFC in UTF-8, the object replacement character.
        // Removing it leaves a space behind, so the outer spaces must go as well for the text to
        // become "Hi there".
        MessageRow full = text_row("full", ns_at(1), "  Hi there \xEF\xBF\xBC", alice);
        full.thread_originator_guid = "root-guid";
        full.date_edited = ns_at(2);
        // Zero in a date column means that the event never happened, so this message is not
        // unsent, whereas the non-zero edit date above makes it edited.
        full.date_retracted = 0;
        full.date_read = ns_at(3);
        full.date_delivered = ns_at(4);
        full.service = "SMS";
        db.message(chat, full);
        MessageRow body = text_row("body", ns_at(2), "", 0, true);
        // Turns the empty string from text_row into NULL, so the text can only come from the
        // attributed body, which must decode to "Hello".
        body.text.reset();
        body.attributed_body = fixtures::typedstream("Hello");
        body.handle_id = alice;  // from me: never a sender
        // Marks the message as unsent but does not hide it: the row is still returned and keeps
        // its decoded text.
        body.date_retracted = ns_at(9);
        db.message(chat, body);
        MessageRow event = text_row("event", ns_at(3), "", alice);
        // With neither text nor an attributed body the result has no text, but the row still takes
        // its place in the page together with its item type and group title.
        event.text.reset();
        event.item_type = 2;
        event.group_title = "Trip";
        db.message(chat, event);
        // Nothing is left once the replacement character is removed, and such a text has to be
        // reported as absent, not as an empty string.
        MessageRow photo = text_row("photo", ns_at(4), "\xEF\xBF\xBC", alice);
        photo.cache_has_attachments = true;
        photo_message = db.message(chat, photo);
        // Written first but given 50 where the next attachment gets 40, and expected second. The
        // reader therefore has to sort attachments and cannot rely on the order in which they were
        // inserted.
        later_att = db.attachment(photo_message, "~/Library/SMS/Attachments/b.jpg", "b.jpg", "image/jpeg", 2048, 50);
        earlier_att = db.attachment(photo_message, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 40);
        MessageRow flagless = text_row("flagless", ns_at(5), "no flag", 0);
        auto flagless_id = db.message(chat, flagless);
        db.attachment(flagless_id, "~/x.jpg", "x.jpg", "image/jpeg", 1);
        // Invalid UTF-8 is read with U+FFFD instead of failing the page.
        MessageRow bad = text_row("bad", ns_at(6), "caf\xFF!", 12345);
        db.message(chat, bad);
    }
    auto db = open_db(path, sample_contacts(dir));
    auto page = db.messages(chat, 0, 50);
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->size(), 6u);
    const auto& full = (*page)[0];
    EXPECT_EQ(full.text, "Hi there");
    EXPECT_EQ(full.date_ms, t0 + minute);
    // The handle is returned exactly as stored, punctuation included. Only the name lookup works
    // on a reduced form of the number.
    EXPECT_EQ(full.sender, (messages::Participant{"+1 (555) 123-4567", "Alice Smith"}));
    EXPECT_FALSE(full.is_from_me);
    EXPECT_EQ(full.reply_to_guid, "root-guid");
    EXPECT_TRUE(full.edited);
    EXPECT_FALSE(full.unsent);
    EXPECT_EQ(full.read_ms, t0 + 3 * minute);
    EXPECT_EQ(full.delivered_ms, t0 + 4 * minute);
    EXPECT_EQ(full.service, "SMS");
    EXPECT_EQ(full.item_type, 0);

    const auto& body = (*page)[1];
    EXPECT_EQ(body.text, "Hello");
    EXPECT_TRUE(body.is_from_me);
    EXPECT_EQ(body.sender, std::nullopt);
    EXPECT_TRUE(body.unsent);
    EXPECT_EQ(body.read_ms, std::nullopt);  // 0 is no time

    const auto& event = (*page)[2];
    EXPECT_EQ(event.text, std::nullopt);
    EXPECT_EQ(event.item_type, 2);
    EXPECT_EQ(event.group_title, "Trip");

    const auto& photo = (*page)[3];
    EXPECT_EQ(photo.text, std::nullopt);
    ASSERT_EQ(photo.attachments.size(), 2u);
    // An attachment with nothing but an id is still listed. Its missing strings stay absent, while
    // a missing size becomes 0.
    EXPECT_EQ(photo.attachments[0], (messages::Attachment{earlier_att, std::nullopt, std::nullopt, std::nullopt, 0}));
    EXPECT_EQ(photo.attachments[1].id, later_att);
    EXPECT_EQ(photo.attachments[1].transfer_name, "b.jpg");
    EXPECT_EQ(photo.attachments[1].total_bytes, 2048);
    EXPECT_TRUE((*page)[4].attachments.empty());  // join rows, but no flag

    EXPECT_EQ((*page)[5].text, "caf\xEF\xBF\xBD!");
    EXPECT_EQ((*page)[5].sender, std::nullopt);  // handle not in the table

    // Looking an attachment up by id must give the same value as reading it with its page, so
    // callers can use either way.
    auto single = db.attachment(later_att);
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, photo.attachments[1]);
    // An unknown id is a successful call with an absent result, and the two lines below likewise
    // expect empty lists for an unknown chat and for a limit of 0. None of these is an error.
    EXPECT_EQ(*db.attachment(999), std::nullopt);
    EXPECT_TRUE(db.messages(4242, 0, 10)->empty());
    EXPECT_TRUE(db.messages(chat, 0, 0)->empty());
}

// The row sets fields for which this older table has no columns. The checks show that each one
// falls back to its default: no reply, not edited, item type 0 and no attachments.
TEST(MessageRows, LegacySchemaUsesDefaults) {
    fixtures::TempDir dir;
    auto path = dir / "sms.db";
    std::int64_t chat = 0;
    {
        SmsDbBuilder db(path, fixtures::legacy_optional_columns());
        auto h = db.handle("5551234567");
        chat = db.chat("5551234567", std::nullopt, {h});
        MessageRow row = text_row("old-1", s_at(1), "Old text", h);
        row.attributed_body = fixtures::typedstream("ignored");
        row.thread_originator_guid = "ignored";
        row.date_edited = s_at(2);
        row.item_type = 3;
        // Has no column to go to here, and the reader goes by this flag, so the attachment joined
        // below must not appear on the message.
        row.cache_has_attachments = true;
        row.date_read = s_at(2);
        auto id = db.message(chat, row);
        db.attachment(id, "~/a.jpg", "a.jpg", "image/jpeg", 10);
        // An empty text must read as absent here too, where there is no attributed body column to
        // turn to.
        MessageRow empty = text_row("old-2", s_at(3), "", h);
        db.message(chat, empty);
        db.message(chat, reaction_row("old-r", s_at(4), 2006, "old-1", h));
    }
    auto db = open_db(path);
    // Confirms that the fixture really lacks the column, since otherwise the defaults checked
    // below would prove little.
    EXPECT_FALSE(db.schema().has("attributedBody"));
    auto page = db.messages(chat, 0, 10);
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->size(), 2u);
    const auto& first = (*page)[0];
    EXPECT_EQ(first.text, "Old text");
    EXPECT_EQ(first.date_ms, t0 + minute);
    EXPECT_EQ(first.read_ms, t0 + 2 * minute);
    EXPECT_EQ(first.reply_to_guid, std::nullopt);
    EXPECT_FALSE(first.edited);
    EXPECT_EQ(first.item_type, 0);
    EXPECT_TRUE(first.attachments.empty());
    // Reactions dated in seconds are found; without the emoji column a
    // custom reaction shows the default face.
    ASSERT_EQ(first.reactions.size(), 1u);
    EXPECT_EQ(first.reactions[0].emoji, "\U0001F642");
    EXPECT_EQ((*page)[1].text, std::nullopt);
}

// A value of the wrong storage type must not be converted or skipped. One such row fails the whole
// page, so the good row "a" in the same chat is not returned either.
TEST(MessageRows, WrongColumnTypesFailTheWholeCall) {
    fixtures::TempDir dir;
    auto path = dir / "sms.db";
    {
        SmsDbBuilder db(path);
        auto chat = db.chat("x", std::nullopt, {});
        db.message(chat, text_row("a", ns_at(1), "fine"));
        auto id = db.message(chat, text_row("b", ns_at(2), "real date"));
        (void)id;
        // 12.5 cannot become an integer without loss, so SQLite keeps it as a REAL, and the reader
        // has to reject that where it expects an integer date.
        db.execute("UPDATE message SET date = 12.5 WHERE guid = 'b'");
        auto chat2 = db.chat("y", std::nullopt, {});
        db.message(chat2, text_row("c", ns_at(1), "text body"));
        // The body column gets text where a blob belongs. Clearing the text column in the same
        // statement makes the reader turn to the body and meet the wrong type.
        db.execute("UPDATE message SET attributedBody = 'text', text = NULL WHERE guid = 'c'");
    }
    auto db = open_db(path);
    // The two chats have ROWIDs 1 and 2 because they are the first ones inserted into a new table.
    // Adding a chat before them would shift these numbers.
    for (std::int64_t chat : {1, 2}) {
        auto page = db.messages(chat, 0, 10);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error().kind(), error::Kind::Database);
    }
}

TEST(Paging, FourHundredFiftyMessagesInPagesOfTwoHundred) {
    fixtures::TempDir dir;
    auto path = dir / "sms.db";
    std::int64_t chat = 0;
    {
        SmsDbBuilder db(path);
        chat = db.chat("paged", std::nullopt, {});
        // One transaction around all the inserts. Without it SQLite would commit each row
        // separately, which is much slower.
        db.begin();
        for (int k = 0; k < 450; ++k) {
            // Every tenth pair shares a date: ties are ordered by ROWID.
            int when = k - (k % 10 == 1 ? 1 : 0);
            // For k = 11 the date is minute 10, the same as for m10, so only the insertion order
            // can put m10 before m11.
            db.message(chat, text_row("m" + std::to_string(k), ns_at(when), "text " + std::to_string(k)));
        }
        db.commit();
    }
    auto db = open_db(path);
    std::vector<std::string> seen;
    std::vector<std::size_t> sizes;
    std::size_t preparations_after_first = 0;
    // The offset counts back from the newest message, while each page is itself oldest first.
    // Offset 0 gives m250 to m449, offset 200 gives m50 to m249, and offset 400 gives the
    // remaining m0 to m49.
    for (std::uint32_t offset : {0u, 200u, 400u}) {
        auto page = db.messages(chat, offset, 200);
        ASSERT_TRUE(page) << page.error();
        // Taken after the first page, which may still have to prepare its statements. From here on
        // the count must not grow.
        if (offset == 0)
            preparations_after_first = db.statement_preparations();
        sizes.push_back(page->size());
        auto page_guids = guids(*page);
        seen.insert(seen.begin(), page_guids.begin(), page_guids.end());  // older pages go in front
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{200, 200, 50}));
    EXPECT_EQ(db.statement_preparations(), preparations_after_first);  // later pages reuse the cache
    std::vector<std::string> expected;
    for (int k = 0; k < 450; ++k)
        expected.push_back("m" + std::to_string(k));
    EXPECT_EQ(seen, expected);  // each once, oldest first, ties by ROWID

    // Without bounds the range read has to give the same list as the joined pages, ties included.
    auto all = db.messages_in_range(chat, std::nullopt, std::nullopt);
    ASSERT_TRUE(all);
    EXPECT_EQ(guids(*all), expected);
}

// --- Periods: from <= date_ms < to, whatever unit the rows use ---

TEST(Periods, MembershipFollowsNormalisedMilliseconds) {
    enum class Units { Seconds, Nanoseconds, Mixed };
    for (Units units : {Units::Seconds, Units::Nanoseconds, Units::Mixed}) {
        fixtures::TempDir dir;
        auto path = dir / "sms.db";
        // Holds the expected time of each message independently of the reader. The undated rows
        // have no time at all here, whatever raw value they were stored with.
        std::vector<std::pair<std::string, std::optional<std::int64_t>>> oracle;  // guid, date_ms
        std::int64_t chat = 0;
        {
            SmsDbBuilder db(path, units == Units::Seconds ? fixtures::legacy_optional_columns()
                                                          : fixtures::all_optional_columns());
            chat = db.chat("period", std::nullopt, {});
            for (int k = 0; k < 12; ++k) {
                // In the mixed run even k are stored in seconds and odd k in nanoseconds, so
                // neighbouring messages differ in unit.
                bool seconds = units == Units::Seconds || (units == Units::Mixed && k % 2 == 0);
                std::string guid = "p" + std::to_string(k);
                db.message(chat, text_row(guid, seconds ? s_at(k) : ns_at(k), "x"));
                oracle.emplace_back(guid, t0 + k * minute);
            }
            // NULL, zero and negative dates all count as undated and have to behave alike in every
            // period.
            for (auto [guid, raw] : {std::pair<std::string, std::optional<std::int64_t>>{"undated", std::nullopt},
                                     {"zero", 0}, {"negative", -5}}) {
                db.message(chat, text_row(guid, raw, "x"));
                oracle.emplace_back(guid, std::nullopt);
            }
        }
        auto db = open_db(path);
        using Bound = std::optional<std::int64_t>;
        // The messages lie at minutes 0 to 11. The fourth period holds p3 and p4 but not p5, as
        // the upper bound is exclusive; the fifth is one millisecond wide between two messages and
        // holds nothing; the last spans all dated messages and still leaves out the undated ones.
        const std::pair<Bound, Bound> periods[] = {
            {std::nullopt, std::nullopt},
            {t0 + 3 * minute, std::nullopt},
            {std::nullopt, t0 + 5 * minute},
            {t0 + 3 * minute, t0 + 5 * minute},
            {t0 + 3 * minute + 1, t0 + 3 * minute + 2},
            {t0 - minute, t0 + 100 * minute},
        };
        for (auto [from, to] : periods) {
            auto range = db.messages_in_range(chat, from, to);
            ASSERT_TRUE(range) << range.error();
            // Sets, because only membership is compared here. Rows in mixed units do not sort by
            // their real time.
            std::set<std::string> got;
            for (const auto& m : *range)
                got.insert(m.guid);
            std::set<std::string> want;
            for (const auto& [guid, ms] : oracle) {
                bool bounded = from || to;
                // Undated messages belong only to the fully open period. A single bound is enough
                // to exclude them, since they cannot be compared with it.
                bool in = bounded ? ms && (!from || *from <= *ms) && (!to || *ms < *to) : true;
                if (in)
                    want.insert(guid);
            }
            EXPECT_EQ(got, want) << static_cast<int>(units) << " from " << from.value_or(-1) << " to "
                                 << to.value_or(-1);
        }
    }
}

// --- Reactions ---

TEST(Reactions, ReducerKeepsOneStandingReactionPerSender) {
    fixtures::TempDir dir;
    auto path = dir / "sms.db";
    std::int64_t chat = 0;
    {
        SmsDbBuilder db(path);
        std::int64_t h[8] = {};
        for (int i = 1; i <= 7; ++i)
            h[i] = db.handle("handle" + std::to_string(i) + "@example.com");
        chat = db.chat("r", std::nullopt, {h[1], h[7]});
        int k = 0;
        // Each call moves one minute on, so reactions are applied in the order in which they are
        // written below.
        auto msg = [&](std::string guid) { db.message(chat, text_row(guid, ns_at(k++), guid, h[1])); };
        auto react = [&](std::string target, std::int64_t type, std::int64_t handle, bool me = false,
                         std::optional<std::string> emoji = std::nullopt) {
            // k is used twice, for the guid and for the date, so it is raised in a separate
            // statement afterwards.
            auto row = reaction_row("r" + std::to_string(k), ns_at(k), type, std::move(target), handle, me);
            row.associated_message_emoji = std::move(emoji);
            ++k;
            db.message(chat, row);
        };
        msg("replace");
        // The same sender reacts twice. The later 2000 replaces the earlier 2001, so only the
        // heart remains.
        react("p:0/replace", 2001, h[1]);
        react("p:0/replace", 2000, h[1]);
        msg("removed");
        react("bp:removed", 2001, h[1]);
        // 3001 takes back the 2001 before it and leaves the message without reactions.
        react("bp:removed", 3001, h[1]);
        msg("again");
        react("again", 2001, h[1]);
        react("again", 3001, h[1]);
        // A removal does not block its sender: the 2003 that follows stands as a new reaction.
        react("again", 2003, h[1]);
        msg("order");
        react("p:1/order", 2004, h[7]);
        // My own reaction is kept under "me" and not under handle 0, so it stands beside that of
        // handle7.
        react("p:1/order", 2005, 0, true);
        react("p:1/order", 2002, h[7]);  // keeps the handle's first place
        msg("custom");
        react("custom", 2006, h[1], false, "\U0001F984");
        // An empty emoji is a value and is shown as it is. The NULL on the next line is what
        // brings in the default face.
        react("custom", 2006, h[2], false, std::string());
        react("custom", 2006, h[3]);
        react("custom", 2008, h[4]);
        react("custom", 2007, h[5]);
        react("custom", 2000, 999);  // unknown handle: placed without sender
        msg("ignored");
        // The target is not in the page, so the reaction is dropped without an error and must not
        // land on a neighbouring message.
        react("p:0/nowhere", 2000, h[1]);
        auto null_target = reaction_row("null-target", ns_at(k++), 2000, "", h[1]);
        // The helper takes a plain string, so a NULL target has to be set afterwards. Such a row
        // is skipped and does not fail the page.
        null_target.associated_message_guid.reset();
        db.message(chat, null_target);
    }
    auto db = open_db(path);
    auto page = db.messages(chat, 0, 50);
    ASSERT_TRUE(page) << page.error();
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> reactions;  // guid -> (emoji, sender)
    for (const auto& m : *page) {
        for (const auto& r : m.reactions)
            reactions[m.guid].emplace_back(r.emoji, r.is_from_me ? "me" : r.sender ? r.sender->handle : "?");
    }
    using V = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(reactions["replace"], (V{{"\u2764\uFE0F", "handle1@example.com"}}));
    // Looking up a guid without reactions creates an empty entry in the map, which is why this
    // comparison works.
    EXPECT_EQ(reactions["removed"], V{});
    EXPECT_EQ(reactions["again"], (V{{"\U0001F602", "handle1@example.com"}}));
    EXPECT_EQ(reactions["order"], (V{{"\U0001F44E", "handle7@example.com"}, {"\u2753", "me"}}));
    EXPECT_EQ(reactions["custom"], (V{{"\U0001F984", "handle1@example.com"},
                                      {"", "handle2@example.com"},
                                      {"\U0001F642", "handle3@example.com"},
                                      {"\u2022", "handle4@example.com"},
                                      {"\U0001F3F7\uFE0F", "handle5@example.com"},
                                      {"\u2764\uFE0F", "?"}}));
    EXPECT_EQ(reactions["ignored"], V{});
    auto me = std::find_if(page->begin(), page->end(), [](auto& m) { return m.guid == "order"; })->reactions[1];
    EXPECT_TRUE(me.is_from_me);
    EXPECT_EQ(me.sender, std::nullopt);
}

// Reactions are read from the earliest dated message of the result onwards, so the same message
// can have a reaction in one list and none in another.
TEST(Reactions, BoundedByTheEarliestDatedMessageOfTheList) {
    fixtures::TempDir dir;
    auto path = dir / "sms.db";
    std::int64_t chat = 0, undated_chat = 0;
    {
        SmsDbBuilder db(path);
        auto h = db.handle("x@example.com");
        chat = db.chat("c", std::nullopt, {h});
        // NULL sorts before any date, so this row leads the list but cannot supply the lower
        // bound. That comes from a at minute 10.
        db.message(chat, text_row("undated", std::nullopt, "no date", h));
        db.message(chat, text_row("a", ns_at(10), "a", h));
        db.message(chat, text_row("b", ns_at(20), "b", h));
        db.message(chat, text_row("c", ns_at(30), "c", h));
        // An early reaction to b (before c's date); a later one to a.
        db.message(chat, reaction_row("r-b", ns_at(15), 2001, "p:0/b", h));
        db.message(chat, reaction_row("r-a", ns_at(40), 2000, "p:0/a", h));
        db.message(chat, reaction_row("r-undated", ns_at(41), 2003, "p:0/undated", h));

        undated_chat = db.chat("u", std::nullopt, {h});
        db.message(undated_chat, text_row("u1", std::nullopt, "x", h));
        db.message(undated_chat, text_row("u2", 0, "y", h));
        // An undated reaction can pass no lower bound. It is found only because this chat has no
        // dated message from which to take one.
        db.message(undated_chat, reaction_row("r-u1", std::nullopt, 2000, "u1", h));
        db.message(undated_chat, reaction_row("r-u2", ns_at(5), 2001, "u2", h));
    }
    auto db = open_db(path);
    auto count = [](const std::vector<messages::Message>& list, std::string_view guid) {
        // The guid has to be in the list, as the search result is used directly.
        return std::find_if(list.begin(), list.end(), [&](auto& m) { return m.guid == guid; })->reactions.size();
    };

    // The undated message sorts first; the list still gets its reactions.
    auto all = db.messages_in_range(chat, std::nullopt, std::nullopt);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(guids(*all).front(), "undated");
    EXPECT_EQ(count(*all, "a"), 1u);
    // The bound is minute 10, from a, so the reaction at minute 15 is read even though b itself
    // dates from minute 20.
    EXPECT_EQ(count(*all, "b"), 1u);
    EXPECT_EQ(count(*all, "undated"), 1u);
    // Counting from the newest, offset 2 skips c and b. The two that are left come back oldest
    // first.
    auto oldest = db.messages(chat, 2, 10);
    ASSERT_TRUE(oldest);
    EXPECT_EQ(guids(*oldest), (std::vector<std::string>{"undated", "a"}));
    EXPECT_EQ(count(*oldest, "a"), 1u);

    // A page starting at b does not read the reaction to b that is older
    // than b itself.
    auto page_bc = db.messages(chat, 0, 2);
    ASSERT_TRUE(page_bc);
    EXPECT_EQ(guids(*page_bc), (std::vector<std::string>{"b", "c"}));
    // Here b is the earliest message, so the bound is minute 20 and the reaction at minute 15 lies
    // before it.
    EXPECT_EQ(count(*page_bc, "b"), 0u);
    auto from_c = db.messages_in_range(chat, t0 + 25 * minute, std::nullopt);
    ASSERT_TRUE(from_c);
    EXPECT_EQ(guids(*from_c), std::vector<std::string>{"c"});

    // No dated message at all: reactions are read without a lower bound.
    auto undated = db.messages_in_range(undated_chat, std::nullopt, std::nullopt);
    ASSERT_TRUE(undated);
    EXPECT_EQ(count(*undated, "u1"), 1u);
    EXPECT_EQ(count(*undated, "u2"), 1u);
}

// --- Contacts ---

TEST(ContactsLoad, NamesKeysAndCount) {
    fixtures::TempDir dir;
    auto path = dir / "AddressBook.sqlitedb";
    {
        fixtures::AddressBookBuilder book(path);
        auto first_only = book.person("Ann", std::nullopt);
        book.phone(first_only, "+1 (555) 123-4567");
        book.phone(first_only, "555 000 0002");
        book.email(first_only, " Ann.Lee@Example.COM ");
        auto same_number = book.person("Later", "Person");
        book.phone(same_number, "555.123.4567");  // same key: the first row read wins
        auto last_only = book.person("", "Only");
        // Four digits are enough for a number to be found, while the three digits of 911 below are
        // not. The empty first name must leave no leading space in "Only".
        book.phone(last_only, "0003");
        auto both = book.person("Bo", "Berg");
        // Only the last ten digits count, so this number is found as 5678901234.
        book.phone(both, "+49 12345678901234");
        auto org = book.person(std::nullopt, std::nullopt, "Acme");
        book.phone(org, "555-000-0005");
        // With no first name, no last name and an empty organisation there is nothing to show, so
        // the number gets no entry. The two spaces of the next person do count as a name.
        auto nameless = book.person(std::nullopt, std::nullopt, "");
        book.phone(nameless, "555-000-0006");
        auto spaces = book.person("  ", std::nullopt);
        book.phone(spaces, "555-000-0007");
        auto short_code = book.person("Short", std::nullopt);
        book.phone(short_code, "911");
        auto other = book.person("Other", std::nullopt);
        book.value(other, 22, "555-000-0008");  // not a phone or e-mail property
    }
    auto contacts = Contacts::load(path);
    ASSERT_TRUE(contacts) << contacts.error();
    // Counts lookup keys, not people: three for Ann and one each for Only, Bo Berg, Acme and the
    // name of spaces. The repeated number, the nameless person, 911 and property 22 add none.
    EXPECT_EQ(contacts->size(), 7u);
    EXPECT_EQ(contacts->name_for("+15551234567"), "Ann");
    EXPECT_EQ(contacts->name_for("5550000002"), "Ann");
    EXPECT_EQ(contacts->name_for("ann.lee@example.com"), "Ann");
    EXPECT_EQ(contacts->name_for("0003"), "Only");
    EXPECT_EQ(contacts->name_for("5678901234"), "Bo Berg");
    EXPECT_EQ(contacts->name_for("(555) 000-0005"), "Acme");
    EXPECT_EQ(contacts->name_for("555-000-0006"), std::nullopt);
    EXPECT_EQ(contacts->name_for("555-000-0007"), "  ");
    EXPECT_EQ(contacts->name_for("555-000-0008"), std::nullopt);
    EXPECT_EQ(contacts->name_for("911"), std::nullopt);
    EXPECT_EQ(contacts->name_for("5551234567@x"), std::nullopt);  // an '@' never matches a phone entry

    // A missing address book is an error, not an empty set of contacts, so the caller can tell the
    // two apart.
    auto missing = Contacts::load(dir / "missing.sqlitedb");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), error::Kind::Database);
    {
        fixtures::AddressBookBuilder book(dir / "blob.sqlitedb");
        // The value is a blob where text is expected. As with messages, the wrong storage type
        // fails the whole load and is not skipped.
        book.execute("INSERT INTO ABPerson (First) VALUES ('B'); INSERT INTO ABMultiValue (record_id, property, value)"
                     " VALUES (1, 3, X'35353531323334');");
    }
    EXPECT_FALSE(Contacts::load(dir / "blob.sqlitedb"));
}

}  // namespace
