// A session over generated backups: the same content as a plain and as an
// encrypted backup, the write-ahead log, contacts, attachments, evidence and
// the work folder's life.
#include "store/session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "base/file_io.h"
#include "base/sha256.h"
#include "fixtures/addressbook_fixture.h"
#include "fixtures/backup_fixture.h"
#include "fixtures/expect_error.h"
#include "fixtures/sms_fixture.h"
#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;
using fixtures::fails_with;
using fixtures::MessageRow;

namespace {

// Milliseconds. Every message date in these tests is t0 plus a whole number of minutes, so k = 10
// gives 1678795800000.
constexpr std::int64_t t0 = 1678795200000;
constexpr std::int64_t minute = 60000;
constexpr const char* photo_path = "Library/SMS/Attachments/ab/01/IMG_0001.JPG";
// 304 characters in all, more than the 255 that one file name may have, so extracting the
// attachment that carries it has to shorten the name.
const std::string long_transfer_name = std::string(300, 'L') + ".jpg";

// `k` is the message's age in minutes after t0 and decides where it sorts. A message without a
// sender passes handle 0, as "c2" does, and `text` is nullopt when the row's text column is to
// stay empty.
MessageRow row(std::string guid, int k, std::optional<std::string> text, std::int64_t handle, bool from_me = false) {
    MessageRow r;
    r.guid = std::move(guid);
    r.date = fixtures::apple_ns(t0 + k * minute);
    r.text = std::move(text);
    r.handle_id = handle;
    r.is_from_me = from_me;
    return r;
}

// The content of the backups: sms.db (with rows that only its log holds), its
// log, an address book and attachment files.
struct SampleFiles {
    // Whole files held in memory, so that each test can build its own backup from them and compare
    // hashes with the exact bytes that went in.
    Bytes sms_db, sms_wal, address_book;
    // Row ids as the fixture returned them. The attachment names say what the backup does with the
    // file: `photo` and `long_name` are stored, `missing_file` is listed without being stored,
    // `unlisted` is not in the manifest, and `no_file` has no path in its row.
    std::int64_t photo = 0, missing_file = 0, unlisted = 0, no_file = 0, long_name = 0;
    std::int64_t chat = 0, group = 0, wal_chat = 0;
};

// Builds the databases under `scratch` and reads them back as bytes. The order of the writes
// matters: what comes before the checkpoint ends up in the main file, and what comes after it
// exists only in the log, which is what lets the tests tell whether the log was read.
SampleFiles make_sample(const fs::path& scratch) {
    SampleFiles out;
    fs::path live = scratch / "live.db";
    fs::path copy = scratch / "copy.db";
    {
        fixtures::SmsDbBuilder db(live, fixtures::all_optional_columns(), /*wal_mode=*/true);
        auto alice = db.handle("+1 555 123 4567");
        auto bob = db.handle("bob@example.com");
        out.chat = db.chat("+15551234567", std::nullopt, {alice});
        db.message(out.chat, row("c1", 1, "Hello", alice));
        // The text column is empty and the words are only in the archived body, so reading this
        // message as "From the archive" shows that the fallback works.
        auto body = row("c2", 2, std::nullopt, 0, true);
        body.attributed_body = fixtures::typedstream("From the archive");
        db.message(out.chat, body);
        // U+FFFC, the object replacement character, stands in the text where an attachment sits.
        auto photo = row("c3", 3, "\xEF\xBF\xBC", alice);
        photo.cache_has_attachments = true;
        auto photo_message = db.message(out.chat, photo);
        // The five attachments differ in how their path is written: "~/", "/var/mobile/",
        // "/private/var/mobile/" and no path at all. The first three forms have to lead to the
        // same kind of relative path in MediaDomain before the manifest can be searched.
        out.photo = db.attachment(photo_message, std::string("~/") + photo_path, "IMG_0001.JPG", "image/jpeg", 5);
        out.missing_file = db.attachment(photo_message, "~/Library/SMS/Attachments/cd/02/clip.mov", "clip.mov",
                                         "video/quicktime", 9);
        out.unlisted = db.attachment(photo_message, "/var/mobile/Library/SMS/Attachments/ef/03/gone.pdf", "gone.pdf",
                                     "application/pdf", 3);
        out.no_file = db.attachment(photo_message, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        out.long_name = db.attachment(photo_message, "/private/var/mobile/Library/SMS/Attachments/aa/04/long.jpg",
                                      long_transfer_name, "image/jpeg", 4);
        // A reaction is a message row of its own that points at its target by guid, here "c1". It
        // must show up on that message and not as a message in the chat.
        MessageRow tapback = row("c-r", 4, std::nullopt, alice);
        tapback.associated_message_type = 2000;
        tapback.associated_message_guid = "p:0/c1";
        db.message(out.chat, tapback);

        // Two participants and neither a name nor an address as identifier, unlike the one-to-one
        // chats.
        out.group = db.chat("chat77", std::nullopt, {alice, bob});
        db.begin();
        // Integer division gives neighbouring rows the same date: k = 0 and 1 are both at minute
        // 10, k = 28 and 29 both at minute 24. Paging by 7 therefore cuts between equal dates,
        // where an unstable order would repeat or lose rows.
        for (int k = 0; k < 30; ++k)
            db.message(out.group, row("g" + std::to_string(k), 10 + k / 2, "group " + std::to_string(k),
                                      k % 3 == 0 ? alice : bob, k % 5 == 0));
        db.commit();
        // Moves everything written so far into the main file. Without it the earlier rows would
        // sit in the log too, and a backup written without the log would lack them.
        db.checkpoint();

        // Written after the checkpoint: these rows exist only in the log.
        out.wal_chat = db.chat("late@example.com", std::nullopt, {bob});
        db.message(out.wal_chat, row("w1", 100, "Only in the log", bob));
        // Same sender and same target as "c-r" but a later date and another type, so it has to
        // take the place of that reaction once the log is read.
        MessageRow late_reaction = row("w-r", 101, std::nullopt, alice);
        late_reaction.associated_message_type = 2001;
        late_reaction.associated_message_guid = "p:0/c1";
        db.message(out.chat, late_reaction);
        // Copied while the connection is still open, because SQLite merges the log into the main
        // file and deletes it when the last connection closes.
        db.copy_open_files(copy);
    }
    out.sms_db = *files::read_all(copy);
    out.sms_wal = *files::read_all(copy.string() + "-wal");

    fs::path book = scratch / "AddressBook.sqlitedb";
    {
        fixtures::AddressBookBuilder builder(book);
        auto alice = builder.person("Alice", "Smith");
        // Written without a country code and with other punctuation than the handle "+1 555 123
        // 4567", so finding Alice's name depends on matching numbers and not on equal strings. Bob
        // gets no entry, and his chat keeps his address as its title.
        builder.phone(alice, "(555) 123-4567");
        builder.email(alice, "Alice@Example.com");
    }
    out.address_book = *files::read_all(book);
    return out;
}

// The defaults give a complete, unencrypted backup; a test names only what it wants to differ.
struct BackupOptions {
    std::optional<std::string> password;
    bool sms = true, wal = true, address_book = true;
};

// Writes a backup of the sample into `dir`. A caller that needs to know where a file was stored
// passes `keep` and asks that builder for its `stored_path` afterwards.
fs::path write_backup(const fs::path& dir, const SampleFiles& sample, const BackupOptions& options,
                      fixtures::BackupBuilder* keep = nullptr) {
    fixtures::BackupBuilder builder(dir);
    if (options.password)
        builder.encrypted(*options.password);
    if (options.sms)
        builder.add_file("HomeDomain", "Library/SMS/sms.db", sample.sms_db);
    if (options.wal)
        builder.add_file("HomeDomain", "Library/SMS/sms.db-wal", sample.sms_wal);
    if (options.address_book)
        builder.add_file("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", sample.address_book);
    builder.add_file("MediaDomain", photo_path, std::string_view("JPEG!"));
    // Stays in the manifest while no file is written for it, which is the case behind
    // `missing_file`.
    builder.add_file("MediaDomain", "Library/SMS/Attachments/cd/02/clip.mov", std::string_view("movie"),
                     {.store = false});
    builder.add_file("MediaDomain", "Library/SMS/Attachments/aa/04/long.jpg", std::string_view("long"));
    builder.write();
    // Only after write(), since the move leaves the local builder with nothing dependable to
    // write.
    if (keep)
        *keep = std::move(builder);
    return dir;
}

// A folder that cannot be opened gives an empty list, so a check for no entries also holds when
// the work root was never created.
std::vector<fs::path> entries(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
        out.push_back(entry.path());
    return out;
}

std::string sha256_hex(const Bytes& bytes) { return to_hex(sha256(bytes)); }

// The sample is built once for the suite and shared read-only, while each test gets a fresh
// temporary folder. `work_root_` is only a path: nothing here creates the folder, so opening a
// session has to.
class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new fixtures::TempDir("qv-session-sample");
        sample_ = new SampleFiles(make_sample(scratch_->path()));
    }
    static void TearDownTestSuite() {
        delete sample_;
        delete scratch_;
    }
    static const SampleFiles& sample() { return *sample_; }

    fixtures::TempDir dir_{"qv-session"};
    // Initialized from `dir_`, so it must stay declared after it.
    fs::path work_root_ = dir_ / "work";

private:
    static inline fixtures::TempDir* scratch_ = nullptr;
    static inline SampleFiles* sample_ = nullptr;
};

TEST_F(SessionTest, PlainAndEncryptedTwinsReadIdentically) {
    fixtures::BackupBuilder plain_builder(dir_ / "plain");
    write_backup(dir_ / "plain", sample(), {});
    write_backup(dir_ / "encrypted", sample(), {.password = "s3cret"});

    auto plain = Session::open(dir_ / "plain", std::nullopt, work_root_);
    ASSERT_TRUE(plain) << plain.error();
    auto encrypted = Session::open(dir_ / "encrypted", std::string("s3cret"), work_root_);
    ASSERT_TRUE(encrypted) << encrypted.error();
    EXPECT_FALSE((*plain)->encrypted());
    EXPECT_TRUE((*encrypted)->encrypted());
    // Both sessions are open at once under the same root, so each must have a folder of its own.
    EXPECT_NE((*plain)->work_dir(), (*encrypted)->work_dir());
    EXPECT_EQ((*plain)->device(), (*encrypted)->device());
    EXPECT_EQ((*plain)->device().device_name, "Test iPhone");
    EXPECT_EQ((*plain)->contact_count(), 2u);  // one number and one address
    EXPECT_EQ((*encrypted)->contact_count(), 2u);

    auto conversations = (*plain)->conversations();
    ASSERT_TRUE(conversations) << conversations.error();
    EXPECT_EQ(*conversations, *(*encrypted)->conversations());
    ASSERT_EQ(conversations->size(), 3u);
    // The chat that only the log holds is there, and newest.
    EXPECT_EQ((*conversations)[0].id, sample().wal_chat);
    EXPECT_EQ((*conversations)[0].title, "bob@example.com");
    // The last real message here is at minute 3, against minute 24 for the group. The reaction
    // "w-r" at minute 101 is the newest row of all and belongs to this chat, yet the chat still
    // comes last: reactions do not count towards the order.
    EXPECT_EQ((*conversations)[2].title, "Alice Smith");

    for (const auto& conversation : *conversations) {
        // Offsets 0, 7, 14, 21 and 28. The group's 30 messages fill four pages and leave 2 on the
        // last; the shorter chats run out sooner, and a page past the end must succeed and be
        // empty in both sessions.
        for (std::uint32_t offset = 0; offset < 35; offset += 7) {
            auto a = (*plain)->messages(conversation.id, offset, 7);
            auto b = (*encrypted)->messages(conversation.id, offset, 7);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(*a, *b) << conversation.id << " at " << offset;
        }
        EXPECT_EQ(*(*plain)->messages_in_range(conversation.id, std::nullopt, std::nullopt),
                  *(*encrypted)->messages_in_range(conversation.id, std::nullopt, std::nullopt));
    }

    auto chat = (*plain)->messages(sample().chat, 0, 10);
    ASSERT_TRUE(chat);
    // c1, c2 and c3, oldest first. The two reaction rows in this chat are not counted.
    ASSERT_EQ(chat->size(), 3u);
    EXPECT_EQ((*chat)[0].sender->name, "Alice Smith");
    EXPECT_EQ((*chat)[1].text, "From the archive");
    // All five are reported, including those whose file cannot be had; whether a file exists is
    // only settled when it is asked for.
    EXPECT_EQ((*chat)[2].attachments.size(), 5u);
    // The reaction in the log replaced the one in the main file.
    ASSERT_EQ((*chat)[0].reactions.size(), 1u);
    // The sign for type 2001 from the log; type 2000 from the main file would have given another.
    EXPECT_EQ((*chat)[0].reactions[0].emoji, "\U0001F44D");

    auto plain_file = (*plain)->attachment_file(sample().photo);
    auto encrypted_file = (*encrypted)->attachment_file(sample().photo);
    ASSERT_TRUE(plain_file && encrypted_file);
    EXPECT_EQ(*files::read_all(*plain_file), *files::read_all(*encrypted_file));
    EXPECT_EQ(*files::read_all(*plain_file), Bytes({'J', 'P', 'E', 'G', '!'}));
}

TEST_F(SessionTest, EvidenceDescribesTheFilesAsStoredAndAsExtracted) {
    // Both kinds of backup go through the same checks, because the stored and the extracted bytes
    // relate differently in each.
    for (std::optional<std::string> password : {std::optional<std::string>(), std::optional<std::string>("pw")}) {
        fixtures::TempDir dir("qv-evidence");
        fixtures::BackupBuilder builder(dir / "backup");
        write_backup(dir / "backup", sample(), {.password = password}, &builder);
        auto session = Session::open(dir / "backup", password, dir / "work");
        ASSERT_TRUE(session) << session.error();

        auto evidence = (*session)->source_evidence();
        ASSERT_TRUE(evidence) << evidence.error();
        EXPECT_EQ(evidence->encrypted, password.has_value());
        EXPECT_EQ(evidence->backup_dir, dir / "backup");
        EXPECT_EQ(evidence->device, (*session)->device());
        EXPECT_EQ(evidence->manifest_sha256, *session::sha256_file(dir / "backup" / "Manifest.plist"));

        const StoredFile& db = evidence->sms.db;
        EXPECT_EQ(db.file_id, fixtures::file_id("HomeDomain", "Library/SMS/sms.db"));
        // The hash of the file as it lies in the backup folder, which in the encrypted case is the
        // ciphertext.
        EXPECT_EQ(db.stored_sha256, *session::sha256_file(builder.stored_path("HomeDomain", "Library/SMS/sms.db")));
        // The copy as extracted, before the log was merged into it.
        EXPECT_EQ(db.copy_sha256, sha256_hex(sample().sms_db));
        EXPECT_EQ(db.copy_size, sample().sms_db.size());
        // By now the working copy has the log merged into it, so its hash must differ from the
        // recorded one. The recorded value therefore has to be taken between extraction and
        // merging.
        EXPECT_NE(db.copy_sha256, *session::sha256_file((*session)->work_dir() / "sms.db"));
        ASSERT_TRUE(evidence->sms.wal);
        EXPECT_EQ(evidence->sms.wal->copy_sha256, sha256_hex(sample().sms_wal));
        EXPECT_EQ(evidence->sms.wal->copy_size, sample().sms_wal.size());
        // An equivalence: with a password the two hashes must differ, and without one they must be
        // equal, because a plain backup stores the file unchanged.
        EXPECT_EQ(password.has_value(), db.stored_sha256 != db.copy_sha256);

        // The copy with the log merged is what reading checks against: it
        // passes until the copy changes.
        ASSERT_TRUE((*session)->conversations());
        EXPECT_TRUE((*session)->verify_messages_copy());
        // The temporary stream closes at the end of the statement, so the added byte is in the
        // file before the next check reads it.
        std::ofstream((*session)->work_dir() / "sms.db", std::ios::app) << "x";
        EXPECT_TRUE(fails_with((*session)->verify_messages_copy(), error::Kind::Io,
                               "the Messages database copied from the backup changed after it was opened; open "
                               "the backup again"));
    }
}

// What the session reads is the copy as extracted: opening (which indexes the
// chats) and reading change nothing in it, so its recorded hash stays its own.
TEST_F(SessionTest, ReadingLeavesTheCopyAsExtracted) {
    // No log, hence nothing to merge: here, unlike with a log, the file must still match the hash
    // recorded at extraction.
    write_backup(dir_ / "bare", sample(), {.wal = false});
    auto session = Session::open(dir_ / "bare", std::nullopt, work_root_);
    ASSERT_TRUE(session) << session.error();
    // Makes sure the index was really built, as otherwise an unchanged file would prove nothing
    // about indexing.
    ASSERT_TRUE((*session)->messages_db().indexed());
    auto conversations = (*session)->conversations();
    ASSERT_TRUE(conversations && !conversations->empty());
    ASSERT_TRUE((*session)->messages(conversations->front().id, 0, 10));

    const auto copy = session::sha256_file((*session)->work_dir() / "sms.db");
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, sha256_hex(sample().sms_db));
    EXPECT_EQ(*copy, (*session)->sms().db.copy_sha256);
}

TEST_F(SessionTest, MissingOptionalFilesAndMissingMessagesDatabase) {
    write_backup(dir_ / "bare", sample(), {.wal = false, .address_book = false});
    auto bare = Session::open(dir_ / "bare", std::nullopt, work_root_);
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ((*bare)->contact_count(), 0u);
    EXPECT_FALSE((*bare)->sms().wal);
    auto conversations = (*bare)->conversations();
    ASSERT_TRUE(conversations);
    EXPECT_EQ(conversations->size(), 2u);  // without the log, its chat is not there
    for (const auto& c : *conversations)
        EXPECT_NE(c.title, "Alice Smith");

    // The log and the address book are still in this backup; neither makes up for the missing main
    // database.
    write_backup(dir_ / "no-sms", sample(), {.sms = false});
    EXPECT_TRUE(fails_with(Session::open(dir_ / "no-sms", std::nullopt, work_root_), error::Kind::NotFound,
                           "this backup has no Messages database"));
    EXPECT_EQ(entries(work_root_).size(), 1u);  // only the open session's folder
}

TEST_F(SessionTest, FailedOpensLeaveNoFolderBehind) {
    write_backup(dir_ / "encrypted", sample(), {.password = "right"});
    // These three fail at different points, for the wrong password, for no password and for a
    // backup that does not exist, and each has its own error kind that callers can tell apart.
    EXPECT_TRUE(fails_with(Session::open(dir_ / "encrypted", std::string("wrong"), work_root_),
                           error::Kind::WrongPassword));
    EXPECT_TRUE(fails_with(Session::open(dir_ / "encrypted", std::nullopt, work_root_),
                           error::Kind::PasswordRequired));
    EXPECT_TRUE(fails_with(Session::open(dir_ / "nowhere", std::nullopt, work_root_), error::Kind::NotFound));

    // A Messages database that is not a database fails after extraction.
    fixtures::BackupBuilder garbage(dir_ / "garbage");
    // The manifest is valid and the file is extracted normally, so the failure comes when a work
    // folder with content already exists and has to be removed again.
    garbage.add_file("HomeDomain", "Library/SMS/sms.db", std::string_view("definitely not SQLite, just text"));
    garbage.write();
    EXPECT_TRUE(fails_with(Session::open(dir_ / "garbage", std::nullopt, work_root_), error::Kind::Database));
    EXPECT_TRUE(entries(work_root_).empty());
}

TEST_F(SessionTest, ReleaseRemovesTheFolderWhoseEveryEntryIsOwnerOnly) {
    write_backup(dir_ / "plain", sample(), {});
    write_backup(dir_ / "encrypted", sample(), {.password = "pw"});
    // Whatever the umask: none (the widest), the usual one, and one that
    // would take the owner's own write permission.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process, so it is put back before the first ASSERT: a
        // failing ASSERT returns at once and would leave the mask in force for later tests.
        const mode_t old_mask = ::umask(mask);
        // The attachment is extracted under the same mask, since its folders and file are created
        // only on request. Under 0277 a mode of 0600 asked for at creation would come out as 0400,
        // and 0700 as 0500, so the modes cannot depend on creation alone. If the open failed, an
        // empty path stands in, and the session's own error is the one reported.
        auto session = Session::open(dir_ / "encrypted", std::string("pw"), work_root_);
        auto attachment = session ? (*session)->attachment_file(sample().photo) : Result<fs::path>(fs::path());
        ::umask(old_mask);
        ASSERT_TRUE(session) << session.error();
        ASSERT_TRUE(attachment) << attachment.error();

        // A copy, because the path is still needed after the session is gone.
        const fs::path work_dir = (*session)->work_dir();
        EXPECT_EQ(work_dir.parent_path(), work_root_);
        EXPECT_TRUE(work_dir.filename().string().starts_with("session-"));
        EXPECT_EQ(work_dir.filename().string().size(), 8u + 36u);
        // The recursive iterator does not yield the folder it starts from, so that one is added by
        // hand.
        std::vector<fs::path> all{work_dir};
        for (const auto& entry : fs::recursive_directory_iterator(work_dir))
            all.push_back(entry.path());
        // Guards against a mode check that passes because there was little to check: each kind of
        // extracted file must be there exactly once.
        for (const char* name : {"Manifest.db", "sms.db", "AddressBook.sqlitedb", "IMG_0001.JPG"})
            EXPECT_EQ(std::ranges::count(all, name, &fs::path::filename), 1) << name;
        for (const fs::path& path : all) {
            struct stat info {};
            // lstat and not stat, so that a symbolic link would be judged as itself and not by its
            // target.
            ASSERT_EQ(::lstat(path.c_str(), &info), 0) << path;
            const unsigned wanted = S_ISDIR(info.st_mode) ? 0700 : 0600;
            // The mask 07777 keeps the set-id and sticky bits in the comparison and drops only the
            // file type.
            EXPECT_EQ(info.st_mode & 07777, wanted) << path << std::oct << " has mode " << (info.st_mode & 07777);
        }
        // Resets the pointer inside the result, which destroys the session; the folder must go
        // with it.
        session->reset();
        EXPECT_FALSE(fs::exists(work_dir));
    }

    // Someone else removed the folder first: releasing reports nothing.
    auto again = Session::open(dir_ / "plain", std::nullopt, work_root_);
    ASSERT_TRUE(again);
    fs::remove_all((*again)->work_dir());
    again->reset();
    EXPECT_TRUE(entries(work_root_).empty());
}

TEST_F(SessionTest, AttachmentsAreExtractedOnceAndMissingOnesAreNotFound) {
    fixtures::BackupBuilder builder(dir_ / "plain");
    write_backup(dir_ / "plain", sample(), {}, &builder);
    auto opened = Session::open(dir_ / "plain", std::nullopt, work_root_);
    ASSERT_TRUE(opened) << opened.error();
    Session& session = **opened;

    auto first = session.attachment_file(sample().photo);
    ASSERT_TRUE(first) << first.error();
    // The row id as a folder keeps attachments with equal names apart.
    EXPECT_EQ(*first, session.work_dir() / "attachments" / std::to_string(sample().photo) / "IMG_0001.JPG");
    EXPECT_EQ(entries(first->parent_path()), std::vector<fs::path>{*first});  // no temporary file left
    // The second call reuses the copy: the backup is not read again.
    fs::remove(builder.stored_path("MediaDomain", photo_path));
    auto second = session.attachment_file(sample().photo);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
    // Reads from the backup and not from the extracted copy. Its failure confirms that the stored
    // file is really gone, so the second call above can only have used the copy.
    EXPECT_TRUE(fails_with(session.read_attachment(*session.messages_db().attachment(sample().photo).value()),
                           error::Kind::NotFound));

    // A transfer name too long for the file system is cut to the longest
    // name it allows, keeping its extension.
    auto long_name = session.attachment_file(sample().long_name);
    ASSERT_TRUE(long_name) << long_name.error();
    // The 304 characters become 255, the last four of them ".jpg".
    EXPECT_EQ(long_name->filename().string().size(), 255u);
    EXPECT_TRUE(long_name->filename().string().ends_with(".jpg"));
    EXPECT_EQ(*files::read_all(*long_name), Bytes({'l', 'o', 'n', 'g'}));

    EXPECT_TRUE(fails_with(session.attachment_file(999), error::Kind::NotFound, "attachment 999"));
    EXPECT_TRUE(fails_with(session.attachment_file(-3), error::Kind::NotFound, "attachment -3"));
    EXPECT_TRUE(fails_with(session.attachment_file(sample().no_file), error::Kind::NotFound,
                           "attachment has no file"));
    EXPECT_TRUE(fails_with(session.attachment_file(sample().unlisted), error::Kind::NotFound,
                           "attachment not included in this backup"));
    // Listed but not stored: available, yet reading it fails with the system's NotFound.
    EXPECT_EQ(session.attachment_available(sample().missing_file), true);
    auto missing = session.attachment_file(sample().missing_file);
    EXPECT_TRUE(fails_with(missing, error::Kind::NotFound));
    // The same error kind as for an unlisted file, so the text is what tells the two apart.
    EXPECT_NE(missing.error().text(), "attachment not included in this backup");
    // A failed extraction must not leave an empty folder for that attachment.
    EXPECT_FALSE(fs::exists(session.work_dir() / "attachments" / std::to_string(sample().missing_file)));

    EXPECT_EQ(session.attachment_available(sample().photo), true);
    EXPECT_EQ(session.attachment_available(sample().unlisted), false);
    EXPECT_EQ(session.attachment_available(sample().no_file), false);
    // An id without a row is simply not available, while asking for its file is an error.
    EXPECT_EQ(session.attachment_available(999), false);
}

// Whether an attachment is available and whether its file can be had follow
// one rule: what reading refuses for where or what the stored file is (a
// link, anything but a regular file, a fileID naming another place) is not
// available. A stored file that is simply missing stays available; reading
// it fails with the system's NotFound.
TEST(SessionAttachments, AvailableAgreesWithWhatReadingRefuses) {
    // What lies at the stored place when the session opens. Every case starts as the same ordinary
    // file and is changed after the backup is written; only BadFileId differs in the manifest
    // itself.
    enum class Stored { Regular, Missing, LinkToFile, LinkToDevZero, Fifo, Socket, Folder, LinkedSubfolder, Device, BadFileId };
    struct Case {
        const char* name;
        Stored stored;
        bool available;
    };
    const Case cases[] = {
        {"regular", Stored::Regular, true},
        {"missing", Stored::Missing, true},
        {"link-to-file", Stored::LinkToFile, false},
        {"link-to-dev-zero", Stored::LinkToDevZero, false},
        {"fifo", Stored::Fifo, false},
        {"socket", Stored::Socket, false},
        {"folder", Stored::Folder, false},
        {"linked-subfolder", Stored::LinkedSubfolder, false},
        {"device", Stored::Device, false},
        {"bad-file-id", Stored::BadFileId, false},
    };
    // The path comes from the case name, so each case has a fileID and a stored file of its own.
    auto path_of = [](const Case& c) { return std::string("Library/SMS/Attachments/") + c.name + ".jpg"; };
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        fixtures::TempDir tmp("qv-available");
        // Runs parallel to `cases`: ids[i] is the attachment row of cases[i].
        std::vector<std::int64_t> ids;
        {
            fixtures::SmsDbBuilder db(tmp / "sms.db");
            const auto ann = db.handle("+15550001");
            const auto chat = db.chat("+15550001", std::nullopt, {ann});
            const auto message = db.message(chat, row("m", 1, "\xEF\xBF\xBC", ann));
            for (const Case& c : cases)
                ids.push_back(db.attachment(message, "~/" + path_of(c), std::string(c.name) + ".jpg", "image/jpeg", 5));
        }
        fixtures::BackupBuilder builder(tmp / "backup");
        if (encrypted)
            builder.encrypted("pw");
        builder.add_file_from("HomeDomain", "Library/SMS/sms.db", tmp / "sms.db");
        for (const Case& c : cases) {
            fixtures::FileOptions options;
            // A correct id with "../" in front, which would lead out of its folder if it were
            // joined to the path unchecked.
            if (c.stored == Stored::BadFileId)
                options.file_id = "../" + fixtures::file_id("MediaDomain", path_of(c));
            builder.add_file("MediaDomain", path_of(c), std::string_view("JPEG!"), options);
        }
        builder.write();

        // A subfolder of its own for the linked-subfolder case, so that no
        // other case's file sits under the link.
        for (const Case& c : cases) {
            if (c.stored == Stored::BadFileId)
                continue;
            const std::string id = fixtures::file_id("MediaDomain", path_of(c));
            // A backup keeps each file under a folder named after the first two characters of its
            // fileID.
            const fs::path stored = tmp / "backup" / id.substr(0, 2) / id;
            const fs::path outside = tmp / "outside" / c.name;
            fs::create_directories(outside);
            switch (c.stored) {
            case Stored::Regular: break;
            case Stored::Missing: fs::remove(stored); break;
            case Stored::LinkToFile:
                // The file is moved, not deleted, so the link leads to readable content. A refusal
                // is then due to the link and not to a missing target.
                fs::rename(stored, outside / "file");
                fs::create_symlink(outside / "file", stored);
                break;
            case Stored::LinkToDevZero:
                // Reading /dev/zero never reaches an end, so following this link would not finish.
                fs::remove(stored);
                fs::create_symlink("/dev/zero", stored);
                break;
            case Stored::Fifo:
                fs::remove(stored);
                // A plain open for reading would block here, as no writer ever comes.
                ASSERT_EQ(::mkfifo(stored.c_str(), 0600), 0);
                break;
            case Stored::Socket: {
                fs::remove(stored);
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                // Strictly less, to leave room for the terminating zero that strcpy writes.
                ASSERT_LT(stored.native().size(), sizeof address.sun_path);
                std::strcpy(address.sun_path, stored.c_str());
                // Binding creates the socket's entry in the folder, and it stays there after the
                // descriptor is closed.
                ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                ::close(fd);
                break;
            }
            case Stored::Folder:
                fs::remove(stored);
                fs::create_directories(stored);
                break;
            case Stored::LinkedSubfolder: {
                const fs::path subfolder = stored.parent_path();
                // The stored file itself remains a regular file; only the folder above it becomes
                // a link. Checking the last part of the path alone would miss this.
                fs::rename(subfolder, outside / "sub");
                fs::create_symlink(outside / "sub", subfolder);
                break;
            }
            case Stored::Device:
                // Only a privileged user can make a device node; others test
                // devices through the link to /dev/zero.
                fs::remove(stored);
                // Without the privilege this repeats the /dev/zero link case. The expected answer
                // is false both ways, so the table holds for either.
                if (::mknod(stored.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0)
                    fs::create_symlink("/dev/zero", stored);
                break;
            case Stored::BadFileId: break;
            }
        }

        auto session = Session::open(tmp / "backup", encrypted ? std::optional<std::string>("pw") : std::nullopt,
                                     tmp / "work");
        ASSERT_TRUE(session) << session.error();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            // Asked before the file is extracted, so the answer cannot come from a copy made
            // earlier.
            auto available = (*session)->attachment_available(ids[i]);
            ASSERT_TRUE(available) << available.error();
            EXPECT_EQ(*available, c.available);
            auto file = (*session)->attachment_file(ids[i]);
            if (c.stored == Stored::Regular) {
                ASSERT_TRUE(file) << file.error();
                EXPECT_EQ(*files::read_all(*file), Bytes({'J', 'P', 'E', 'G', '!'}));
            } else if (c.stored == Stored::Missing) {
                EXPECT_TRUE(fails_with(file, error::Kind::NotFound));
                // Exactly the system's text for ENOENT, which sets a missing file apart from the
                // refused ones below that share its kind.
                EXPECT_EQ(file.error().text(), error::from_errno(ENOENT).text());
            } else if (c.stored == Stored::BadFileId) {
                EXPECT_TRUE(fails_with(file, error::Kind::Format, "bad fileID"));
            } else {
                // ASSERT, because the next line reads the error, which exists only if the call
                // failed.
                ASSERT_TRUE(fails_with(file, error::Kind::NotFound));
                EXPECT_TRUE(file.error().text().find("in the backup folder") != std::string::npos) << file.error();
            }
        }
    }
}

}  // namespace
