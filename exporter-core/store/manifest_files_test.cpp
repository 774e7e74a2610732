/*
 * Checks that a manifest lookup uses the intended index and that many threads can share one
 * backup. The first test builds a large Files table directly in SQL, asks SQLite for its query
 * plan and then looks up rows whose domain and flags follow from their number. The second builds
 * plain and encrypted backups with the fixture and compares each thread's lookups and contents
 * with what was written.
 */
#include "store/manifest_files.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/backup_fixture.h"
#include "fixtures/sqlite_rows.h"
#include "fixtures/temp_dir.h"
#include "store/backup.h"

namespace fs = std::filesystem;

namespace {

// The same form as printf('%040x', i) in the SQL below: 4001 becomes "fa1" padded with zeros to 40
// digits.
std::string file_id_of(int i) { return fmt::format("{:040x}", i); }

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// A manifest database with the phone's own schema: indexes on domain,
// relativePath and flags, and nearly every row a file (flags 1) of a few
// large domains, as on a real phone.
void write_phone_manifest(const fs::path& path, int rows, bool analyzed) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, SqliteClose> db(raw);
    fixtures::execute_sql(db.get(),
                          "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, "
                          "file BLOB);"
                          "CREATE INDEX FilesDomainIdx ON Files(domain);"
                          "CREATE INDEX FilesRelativePathIdx ON Files(relativePath);"
                          "CREATE INDEX FilesFlagsIdx ON Files(flags);"
                          "CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB);");
    // Domain and flags follow from the row number. Row 4001 leaves 2 when divided by 3 and 1 when
    // divided by 50, so it is in MediaDomain with flags 1; row 4000 is also in MediaDomain, but as
    // a multiple of 50 it has flags 2. The transaction stays open until the next statement and
    // spares a commit per row.
    const std::string rows_sql = fmt::format(
        "BEGIN; INSERT INTO Files WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < {}) "
        "SELECT printf('%040x', i), CASE WHEN i % 3 THEN 'MediaDomain' ELSE 'AppDomain-x' END, 'Library/f' || i, "
        "CASE WHEN i % 50 THEN 1 ELSE 2 END, NULL FROM n;",
        rows);
    fixtures::execute_sql(db.get(), rows_sql.c_str());
    // ANALYZE stores the statistics the planner consults; without it SQLite falls back on its
    // built-in guesses.
    fixtures::execute_sql(db.get(), analyzed ? "COMMIT; ANALYZE;" : "COMMIT;");
}

std::vector<std::string> query_plan(const fs::path& database, const std::string& sql) {
    auto connection = messages::open_readonly(database).value();
    // The parameters can stay unbound, since the plan is explained and the lookup itself is not
    // run.
    auto explain = connection.prepare("EXPLAIN QUERY PLAN " + sql).value();
    std::vector<std::string> details;
    while (explain.step().value())
        details.push_back(explain.text(3).value());
    return details;
}

}  // namespace

// The lookup must be a search of the relativePath index whatever statistics
// the phone left: the flags index would walk nearly the whole table.
TEST(ManifestFiles, LookupSearchesTheRelativePathIndexOfThePhonesSchema) {
    for (const bool analyzed : {false, true}) {
        SCOPED_TRACE(analyzed ? "with statistics" : "without statistics");
        fixtures::TempDir tmp("manifest-plan");
        write_phone_manifest(tmp / "Manifest.db", 5000, analyzed);
        // A single entry also shows that there is no second step, such as a scan or a sort.
        EXPECT_EQ(query_plan(tmp / "Manifest.db", ManifestFiles::lookup_sql),
                  std::vector<std::string>{"SEARCH Files USING INDEX FilesRelativePathIdx (relativePath=?)"});

        ManifestFiles files(tmp / "Manifest.db");
        auto found = files.find("MediaDomain", "Library/f4001");
        ASSERT_TRUE(found) << found.error();
        ASSERT_TRUE(*found);
        EXPECT_EQ((*found)->file_id, file_id_of(4001));
        EXPECT_FALSE(files.find("AppDomain-x", "Library/f4001").value());  // another domain
        EXPECT_FALSE(files.find("MediaDomain", "Library/f4000").value());  // flags 2
    }
}

// Threads share the backup's one connection and statement.
TEST(ManifestFiles, ThreadsLookUpAtOnce) {
    constexpr int files = 300;
    fixtures::TempDir tmp("manifest-threads");
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const fs::path dir = tmp / (encrypted ? "encrypted" : "plain");
        fixtures::BackupBuilder builder(dir);
        for (int i = 0; i < files; ++i)
            builder.add_file("MediaDomain", "Library/SMS/Attachments/" + std::to_string(i), std::to_string(i));
        if (encrypted)
            builder.encrypted("pw");
        builder.write();
        // One const Backup serves all the threads, so what they share is its own connection and
        // statement.
        const Backup backup =
            Backup::open(dir, encrypted ? std::optional<std::string>("pw") : std::nullopt, dir.string() + ".work")
                .value();

        // The threads count failures here and the check is made once after they have joined, which
        // keeps a broken lookup from printing thousands of messages.
        std::atomic<int> wrong = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // t is captured by value because the loop changes it while threads run; the rest is
            // captured by reference and outlives them through the joins below.
            threads.emplace_back([&, t] {
                for (int k = 0; k < files; ++k) {
                    // 7 and 300 have no common factor, so each thread visits every file once. The
                    // shift by 37 starts them apart: thread 0 begins 0, 7, 14 and thread 1 begins
                    // 37, 44, 51.
                    const int i = (k * 7 + t * 37) % files;
                    const std::string path = "Library/SMS/Attachments/" + std::to_string(i);
                    auto entry = backup.find("MediaDomain", path);
                    if (!entry || !*entry || (*entry)->file_id != fixtures::file_id("MediaDomain", path))
                        ++wrong;
                    // A failed lookup gives empty contents, which never equal the number written
                    // to the file, so it is counted here as well.
                    auto content = entry && *entry ? backup.read(**entry) : Result<Bytes>(Bytes());
                    if (!content || std::string(content->begin(), content->end()) != std::to_string(i))
                        ++wrong;
                    // A path without a row must be a success with no entry, not an error.
                    auto missing = backup.find("MediaDomain", path + "-missing");
                    if (!missing || *missing)
                        ++wrong;
                }
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(wrong, 0);
    }
}
