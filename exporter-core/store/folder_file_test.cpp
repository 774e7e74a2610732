/*
 * Checks that links planted inside a backup folder are refused at each place where the program
 * reads from it, and that FolderFile opens nothing but regular files and stops at their size at
 * opening. The first test builds a sample backup for each link target, plain and encrypted, and
 * spoils one stored item per copy, so that a failure can only come from that item. The second
 * calls FolderFile directly on a small folder made by hand.
 */
#include "base/folder_file.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "fixtures/backup_fixture.h"
#include "fixtures/conversation_fixture.h"
#include "fixtures/expect_error.h"
#include "fixtures/temp_dir.h"
#include "store/local_backups.h"
#include "store/session.h"

namespace fs = std::filesystem;
using error::Kind;
using fixtures::fails_with;

namespace {

// The temporary stream closes at the end of the statement, so the text is on disk when this
// returns.
void write_text(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// What a link planted in the backup folder points at.
enum class Target { RegularOutside, Fifo, DevZero };

const char* name_of(Target target) {
    switch (target) {
    case Target::RegularOutside: return "a regular file outside";
    case Target::Fifo: return "a FIFO";
    case Target::DevZero: return "/dev/zero";
    }
    return "";
}

// Replaces `file` by a link to `target`. The regular file outside is a copy
// of the original, so that following the link would succeed.
void replace_with_link(const fs::path& file, Target target, const fs::path& outside) {
    // `outside` is shared by the calls of one run; the names below include the replaced file's
    // name, so that the pointees don't collide.
    fs::create_directories(outside);
    fs::path pointee;
    switch (target) {
    case Target::RegularOutside:
        pointee = outside / ("copy-" + file.filename().string());
        // Recursive because `file` may be a folder. The copy must be made before remove_all
        // deletes the original.
        fs::copy(file, pointee, fs::copy_options::recursive);
        break;
    case Target::Fifo:
        pointee = outside / ("fifo-" + file.filename().string());
        // ASSERT_EQ leaves only this function, with the original still in place; the calling test
        // goes on.
        ASSERT_EQ(::mkfifo(pointee.c_str(), 0600), 0);
        break;
    case Target::DevZero: pointee = "/dev/zero"; break;
    }
    fs::remove_all(file);
    fs::create_symlink(pointee, file);
}

const std::string photo_path = "Library/SMS/Attachments/ab/01/IMG_0001.JPG";

fs::path stored(const fs::path& backup, std::string_view domain, std::string_view path) {
    const std::string id = fixtures::file_id(domain, path);
    // A stored file lies in a folder named by the first two characters of its id: an id starting
    // with "ab" is found at ab/<id>.
    return backup / id.substr(0, 2) / id;
}

messages::Attachment photo_attachment() {
    messages::Attachment attachment;
    // Only the path on the phone is set, with its "~/" prefix; the session has to find the stored
    // file from it.
    attachment.filename = "~/" + photo_path;
    return attachment;
}

}  // namespace

TEST(FolderFile, LinksInsideTheBackupFolderAreNeverFollowed) {
    for (const Target target : {Target::RegularOutside, Target::Fifo, Target::DevZero}) {
        for (const bool encrypted : {false, true}) {
            SCOPED_TRACE(std::string(name_of(target)) + (encrypted ? ", encrypted" : ", plain"));
            const std::optional<std::string> password =
                encrypted ? std::optional<std::string>("s3cret") : std::nullopt;
            // A new folder for each of the six combinations, since the copies below use the same
            // names every time.
            fixtures::TempDir tmp("links");
            const auto sample = fixtures::write_sample_conversation(tmp / "source", password);
            const fs::path& backup = sample.backup;
            const std::string photo_id = fixtures::file_id("MediaDomain", photo_path);

            // Manifest.plist: opening and discovery.
            fs::copy(backup, tmp / "manifest-plist", fs::copy_options::recursive);
            replace_with_link(tmp / "manifest-plist" / "Manifest.plist", target, tmp / "outside");
            // Opening names the link whatever it points at, while describe below does so only for
            // a link to a regular file.
            EXPECT_TRUE(fails_with(Session::open(tmp / "manifest-plist", password, tmp / "work"), Kind::NotFound,
                                   "Manifest.plist in the backup folder is a link, which is never followed"));
            // A link to anything but a regular file is no Manifest.plist at all.
            const std::string described = target == Target::RegularOutside
                ? "Manifest.plist in the backup folder is a link, which is never followed"
                : (tmp / "manifest-plist").string() + " is not an iPhone backup (no Manifest.plist)";
            EXPECT_TRUE(fails_with(local_backups::describe(tmp / "manifest-plist"), Kind::NotFound, described));

            // Manifest.db, read whole (encrypted) or by the database library (plain).
            fs::copy(backup, tmp / "manifest-db", fs::copy_options::recursive);
            replace_with_link(tmp / "manifest-db" / "Manifest.db", target, tmp / "outside");
            // The text is the usual refusal, but the kind is Format here, not NotFound as for
            // Manifest.plist.
            EXPECT_TRUE(fails_with(Session::open(tmp / "manifest-db", password, tmp / "work"), Kind::Format,
                                   "Manifest.db in the backup folder is a link, which is never followed"));

            // The stored Messages database.
            fs::copy(backup, tmp / "sms", fs::copy_options::recursive);
            replace_with_link(stored(tmp / "sms", "HomeDomain", "Library/SMS/sms.db"), target, tmp / "outside");
            // The link is not named in this case: a linked Messages database is reported like an
            // absent one.
            EXPECT_TRUE(fails_with(Session::open(tmp / "sms", password, tmp / "work"), Kind::NotFound,
                                   "this backup has no Messages database"));

            // A stored attachment, and the folder that holds it.
            fs::copy(backup, tmp / "attachment", fs::copy_options::recursive);
            // Opened while the backup is still intact, so that the refusals below come from
            // reading the attachment and not from opening the session.
            auto session = Session::open(tmp / "attachment", password, tmp / "work");
            ASSERT_TRUE(session) << session.error();
            replace_with_link(stored(tmp / "attachment", "MediaDomain", photo_path), target, tmp / "outside");
            const std::string photo_link = photo_id.substr(0, 2) + "/" + photo_id;
            EXPECT_TRUE(fails_with((*session)->read_attachment(photo_attachment()), Kind::NotFound,
                                   photo_link + " in the backup folder is a link, which is never followed"));
            // The chunked read must refuse the link just as the whole read does. The callback
            // accepts any chunk, so it can't be the source of the error.
            EXPECT_TRUE(fails_with((*session)->read_attachment_chunks(photo_attachment(), [](ByteView) {
                return Result<void>();
            }), Kind::NotFound, photo_link + " in the backup folder is a link, which is never followed"));
            if (target == Target::RegularOutside) {
                // The photo is already a link by now, but the recursive copy follows it and stores
                // a regular file outside. What is refused here is therefore the link in place of
                // the folder, although the message names the whole path. Only this target is a
                // copy of the folder through which the photo could still be reached.
                replace_with_link(tmp / "attachment" / photo_id.substr(0, 2), target, tmp / "outside");
                EXPECT_TRUE(fails_with((*session)->read_attachment(photo_attachment()), Kind::NotFound,
                                       photo_link + " in the backup folder is a link, which is never followed"));
            }
        }
    }
}

TEST(FolderFile, OnlyRegularFilesAreOpenedAndReadToTheirSizeAtOpening) {
    fixtures::TempDir tmp("folder-file");
    fs::create_directories(tmp / "backup" / "ab");
    // A real FIFO, not a link to one. No writer ever opens it, so a blocking open would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo((tmp / "backup" / "ab" / "fifo").c_str(), 0600), 0);
    fs::create_directories(tmp / "backup" / "ab" / "folder");
    write_text(tmp / "backup" / "ab" / "file", "0123456789");

    EXPECT_TRUE(fails_with(files::FolderFile::open(tmp / "backup", "ab/fifo"), Kind::NotFound,
                           "ab/fifo in the backup folder is not a regular file"));
    EXPECT_TRUE(fails_with(files::FolderFile::open(tmp / "backup", "ab/folder"), Kind::NotFound,
                           "ab/folder in the backup folder is not a regular file"));
    EXPECT_TRUE(fails_with(files::FolderFile::open(tmp / "backup", "ab/none"), Kind::NotFound));
    // This path leads back to an existing regular file and is still refused, because of its ".."
    // component.
    EXPECT_TRUE(fails_with(files::FolderFile::open(tmp / "backup", "../backup/ab/file"), Kind::NotFound));

    // The backup folder's own path may be a link.
    fs::create_symlink(tmp / "backup", tmp / "elsewhere");
    // Only links below the folder are refused, so this open must succeed.
    auto file = files::FolderFile::open(tmp / "elsewhere", "ab/file");
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(file->size(), 10u);
    // What grows after opening is not read.
    std::ofstream(tmp / "backup" / "ab" / "file", std::ios::app) << "more and more";
    // The file now holds 23 bytes, 10 from before the opening and 13 appended, and just the first
    // 10 may come back.
    auto bytes = file->read_all();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "0123456789");
}
