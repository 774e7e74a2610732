/*
 * Runs the SQLite layer against real database files in temporary folders. make_db writes them
 * through the plain C API, and the tests read them back through open_readonly, so what was written
 * does not depend on the code under test. The cases cover odd file names, merging a write-ahead
 * log, strict column types and the order in which cached statements are evicted.
 */
#include "store/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
}

void make_db(const fs::path& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    exec(db, sql);
    sqlite3_close(db);
}

std::int64_t count_rows(const fs::path& path) {
    auto connection = messages::open_readonly(path);
    // EXPECT, because ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(connection) << connection.error();
    auto statement = connection->prepare("SELECT count(*) FROM t");
    EXPECT_TRUE(statement);
    EXPECT_TRUE(*statement->step());
    return *statement->int64(0);
}

TEST(PercentEncodePath, EscapesOnlyTheThreeUriCharacters) {
    // The expected text reads as %23, 1, %25, %3f, x: the digit after '#' is copied and only looks
    // like part of the escape.
    EXPECT_EQ(messages::percent_encode_path("/a b/#1%?x/\xC3\xA9"), "/a b/%231%25%3fx/\xC3\xA9");
}

TEST(OpenReadonly, OpensAwkwardPathsExactly) {
    fixtures::TempDir dir;
    // '#', '%', '?', spaces, accents, and a byte that is not UTF-8.
    for (std::string name : {"we#ird %41 ?.db", "caf\xC3\xA9 db.sqlite", "bad\xFF" "byte.db"}) {
        // Unescaped, "%41" would decode to "A" and '#' would cut the name short, so the count
        // would miss the file just made.
        fs::path path = dir.path() / name;
        make_db(path, "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);");
        EXPECT_EQ(count_rows(path), 2) << name;
    }
    // Two leading slashes name the same file, not a host.
    EXPECT_EQ(count_rows("/" + (dir.path() / "we#ird %41 ?.db").string()), 2);

    // A missing file fails as a database error, and nothing is created.
    auto missing = messages::open_readonly(dir.path() / "missing.db");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), error::Kind::Database);
    EXPECT_FALSE(fs::exists(dir.path() / "missing.db"));
    // The explicit length of 3 keeps the NUL and the "b"; a plain literal would end at "a".
    auto nul = messages::open_readonly(std::string("a\0b", 3));
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().kind(), error::Kind::Database);
}

TEST(MergeWal, MakesRowsThatOnlyTheLogHoldsVisible) {
    fixtures::TempDir dir;
    fs::path source = dir.path() / "source.db";
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(source.c_str(), &writer), SQLITE_OK);
    // The checkpoint puts row 1 into the main file. With automatic checkpoints off, rows 2 and 3
    // stay in the log, which gives the counts of 1 and then 3 below.
    exec(writer, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                 "CREATE TABLE t(x); INSERT INTO t VALUES (1); PRAGMA wal_checkpoint(TRUNCATE);"
                 "INSERT INTO t VALUES (2), (3);");
    // Copy while the writer still holds the log open, as a phone's backup does.
    fs::path copy = dir.path() / "copy.db";
    fs::copy_file(source, copy);
    // SQLite finds a log by name, the database's name plus "-wal", so the copy's log must be
    // renamed along with it.
    fs::copy_file(fs::path(source.string() + "-wal"), fs::path(copy.string() + "-wal"));
    // Closing the last connection folds the log into the database and deletes it, so both copies
    // must be made first.
    sqlite3_close(writer);

    EXPECT_EQ(count_rows(copy), 1);  // the immutable open never reads the log
    ASSERT_TRUE(messages::merge_wal(copy));
    EXPECT_EQ(count_rows(copy), 3);
    EXPECT_FALSE(fs::exists(copy.string() + "-wal"));

    auto missing = messages::merge_wal(dir.path() / "missing.db");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind(), error::Kind::Database);
}

TEST(Statement, ColumnTypesAreStrictAndTextIsReadLossily) {
    fixtures::TempDir dir;
    fs::path path = dir.path() / "types.db";
    make_db(path, "CREATE TABLE t(i, r, s, b, n);"
                  "INSERT INTO t VALUES (7, 1.5, CAST(X'61FF62' AS TEXT), X'0102', NULL);");
    auto connection = messages::open_readonly(path);
    ASSERT_TRUE(connection);
    auto row = connection->prepare("SELECT i, r, s, b, n FROM t");
    ASSERT_TRUE(row);
    ASSERT_TRUE(*row->step());

    EXPECT_EQ(*row->int64(0), 7);
    // The first star unwraps the Result, the second the optional.
    EXPECT_EQ(**row->opt_bool(0), true);
    // The byte FF between "a" and "b" becomes U+FFFD, which is EF BF BD in UTF-8. The literal is
    // split because "b" would otherwise be read as another hex digit.
    EXPECT_EQ(*row->text(2), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(**row->opt_blob(3), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(*row->opt_int64(4), std::nullopt);
    EXPECT_EQ(*row->opt_text(4), std::nullopt);

    // No silent conversions: a real is not an integer, a blob is not a text,
    // a text is not a blob, and NULL is no required value.
    for (auto failure : {row->int64(1).error(), row->opt_text(3).error(), row->opt_blob(2).error(),
                         row->int64(4).error(), row->text(4).error()})
        EXPECT_EQ(failure.kind(), error::Kind::Database) << failure;
    EXPECT_FALSE(*row->step());
}

TEST(StatementCache, ReusesUpToSixteenStatementsLeastRecentlyUsedFirst) {
    fixtures::TempDir dir;
    fs::path path = dir.path() / "cache.db";
    make_db(path, "CREATE TABLE t(x); INSERT INTO t VALUES (5);");
    auto connection = messages::open_readonly(path);
    ASSERT_TRUE(connection);

    auto run = [&](int k) {
        // The trailing SQL comment gives each k its own cache key while the query stays the same.
        auto statement = connection->cached("SELECT x + ?1 FROM t -- " + std::to_string(k));
        ASSERT_TRUE(statement);
        ASSERT_TRUE((*statement)->bind(1, std::int64_t{k}));
        // Stepped once and not to the end; the release at the end of the lambda rewinds it, or the
        // bind of the next round would fail.
        ASSERT_TRUE(*(*statement)->step());
        EXPECT_EQ(*(*statement)->int64(0), 5 + k);
    };
    for (int k = 0; k < 16; ++k)
        run(k);
    EXPECT_EQ(connection->cache_preparations(), 16u);
    for (int k = 0; k < 16; ++k)
        run(k);  // all still cached, rewound after each use
    EXPECT_EQ(connection->cache_preparations(), 16u);
    run(16);  // evicts the least recently used, statement 0
    // Still cached, so the count stays at 17; statement 0 was dropped and needs the 18th
    // preparation.
    run(1);
    EXPECT_EQ(connection->cache_preparations(), 17u);
    run(0);
    EXPECT_EQ(connection->cache_preparations(), 18u);
}

}  // namespace
