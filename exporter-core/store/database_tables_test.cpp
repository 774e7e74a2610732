// Databases from outside whose tables were replaced: by a view that never
// ends, or by a virtual table. Every reader refuses them before reading.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/expect_error.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"
#include "store/backup.h"
#include "store/contacts.h"
#include "store/messages_db.h"
#include "store/sqlite.h"

namespace fs = std::filesystem;
using error::Kind;
using fixtures::fails_with;

namespace {

// A view yielding rows without end; ordering them would grow memory without
// bound before the first row.
std::string endless_view(std::string_view name, std::string_view columns) {
    // The real table is renamed first, because a view cannot take a name still in use; it survives
    // as handle_kept, for example. Callers can build columns from x, the row counter, and must
    // name each column that a reader expects. The descending order forces SQLite to collect all
    // rows before it can return one.
    return fmt::format(
        "ALTER TABLE {0} RENAME TO {0}_kept;"
        "CREATE VIEW {0} AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
        "SELECT {1} FROM n ORDER BY x DESC;",
        name, columns);
}

}  // namespace

// Each case swaps one table of an otherwise ordinary database, so the expected error can come only
// from that swap.
TEST(DatabaseTables, MessagesTablesReplacedByViewsAreRefused) {
    struct Case {
        const char* name;
        std::string sql;
        std::string text;
    };
    // The CHAT case expects the message to say "chat": SQLite matches table names without regard
    // to case, so the check must find the view under either spelling. The rtree case covers a
    // virtual table, which is neither an ordinary table nor a view and has its own wording.
    const std::vector<Case> cases = {
        {"handle", endless_view("handle", "x AS ROWID, 'h' || x AS id"), "handle is a view, not a table"},
        {"message", endless_view("message", "x AS ROWID, 'g' AS guid, x AS date, 0 AS is_from_me, 0 AS handle_id, "
                                            "'t' AS text, 'SMS' AS service, 0 AS associated_message_type, "
                                            "NULL AS associated_message_guid"),
         "message is a view, not a table"},
        {"chat in other letters", "DROP TABLE chat; CREATE VIEW CHAT AS SELECT 1 AS ROWID;", "chat is a view, not a table"},
        {"virtual attachment", "DROP TABLE attachment; CREATE VIRTUAL TABLE attachment USING rtree(id, a, b);",
         "attachment is a virtual table, not a table"},
    };
    for (const Case& c : cases) {
        fixtures::TempDir tmp("views");
        const fs::path path = tmp / "sms.db";
        {
            // The rows go in before the swap, since a plain view accepts no inserts. The inner
            // scope destroys the builder before the database is opened for reading.
            fixtures::SmsDbBuilder db(path);
            const auto handle = db.handle("+15551234567");
            const auto chat = db.chat("+15551234567", std::nullopt, {handle});
            db.message(chat, {.guid = "g1", .date = 1, .text = "hi", .handle_id = handle});
            db.execute(c.sql.c_str());
        }
        // The refusal must come from open itself, before a caller has an object to read from.
        EXPECT_TRUE(fails_with(MessagesDb::open(path, Contacts{}), Kind::Database, c.text)) << c.name;
    }
}

TEST(DatabaseTables, ManifestAndAddressBookTablesReplacedByViewsAreRefused) {
    fixtures::TempDir tmp("views");
    fixtures::BackupBuilder builder(tmp / "backup");
    // The view offers a row with plausible columns, so a reader that queried Files without
    // checking its type would find nothing wrong with its shape.
    builder.add_file("HomeDomain", "Library/SMS/sms.db", std::string_view("x"))
        .manifest_sql(endless_view("Files", "'id' AS fileID, 'HomeDomain' AS domain, 'p' AS relativePath, "
                                            "1 AS flags, NULL AS file"));
    builder.write();
    // Opening succeeds even with the view in place; the refusal is expected from the first lookup
    // in Files, below.
    auto backup = Backup::open(tmp / "backup", std::nullopt, tmp / "work");
    ASSERT_TRUE(backup) << backup.error();
    EXPECT_TRUE(fails_with(backup->find("HomeDomain", "Library/SMS/sms.db"), Kind::Database,
                           "Files is a view, not a table"));

    const fs::path book = tmp / "AddressBook.sqlitedb";
    {
        fixtures::AddressBookBuilder address_book(book);
        address_book.phone(address_book.person("Ann", "Lee"), "+15551234567");
        // Runs after the phone number is stored, because the view then takes the place of the
        // table it was stored in. Contacts::load must refuse the book although the person's own
        // table is untouched.
        address_book.execute(endless_view("ABMultiValue", "x AS ROWID, x AS record_id, 3 AS property, '555' AS value")
                                 .c_str());
    }
    EXPECT_TRUE(fails_with(Contacts::load(book), Kind::Database, "ABMultiValue is a view, not a table"));
}

// Covers what a table check cannot: a query that is endless by itself, on a database whose tables
// are all genuine.
TEST(DatabaseTables, AReadThatNeverEndsIsStoppedByItsWorkLimit) {
    fixtures::TempDir tmp("limit");
    { fixtures::SmsDbBuilder db(tmp / "sms.db"); }
    auto connection = messages::open_readonly(tmp / "sms.db");
    ASSERT_TRUE(connection);
    // Set before any statement is prepared; the same figure appears in the expected error text
    // below.
    connection->limit_work(1'000'000);
    // Preparing only compiles the query, so it succeeds. The endless work happens inside the first
    // step, which has to sort everything before it can return a row, so the limit must be able to
    // interrupt a single call.
    auto statement = connection->prepare(
        "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT x FROM n ORDER BY x DESC");
    ASSERT_TRUE(statement);
    EXPECT_TRUE(fails_with(statement->step(), Kind::Database,
                           "a read of the database stopped after 1000000 steps without finishing; the database is "
                           "damaged or hostile"));
    // The next run starts with the whole limit again.
    auto small = connection->prepare("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 1000) "
                                     "SELECT count(*) FROM n");
    ASSERT_TRUE(small);
    // The endless query has just used up the limit on this connection, so even the first run shows
    // that the count starts anew. Resetting the statement makes the next step a new run.
    for (int run = 0; run < 3; ++run) {
        // value_or(false) turns an error into false, so the assertion fails both on an error and
        // when no row comes back.
        ASSERT_TRUE(small->step().value_or(false));
        EXPECT_EQ(small->int64(0).value(), 1000);
        small->reset();
    }
}
