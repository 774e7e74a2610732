/*
 * Opening, evidence and attachment extraction for one backup, tied together by hashes.
 * `Session::open` extracts the Messages database, hashes it as stored and as copied, merges the
 * log, hashes the result again and only then opens it. The merged hash is kept apart from the
 * evidence, and `verify_messages_copy` compares against it later. Attachments go another way: a
 * row id or record leads to a backup entry through `attachment_contents`, and its bytes are
 * returned, streamed to a sink or written once into the work folder.
 */
#include "store/session.h"

#include <cerrno>
#include <sys/stat.h>
#include <uuid/uuid.h>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/folder_file.h"
#include "base/removal.h"
#include "base/sha256.h"
#include "store/contacts.h"
#include "store/file_names.h"
#include "store/sqlite.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* home_domain = "HomeDomain";

std::string new_session_folder_name() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // 36 characters of UUID text and the terminating zero.
    char text[37];
    uuid_unparse_lower(uuid, text);
    return fmt::format("session-{}", text);
}

// Creates one folder readable by its owner only from the start, so that
// decrypted data never sits in a folder others can read. An existing folder
// is accepted.
Result<void> make_private_folder(const fs::path& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(error::from_errno(errno));
    ::chmod(path.c_str(), 0700);  // narrows a folder made earlier; a failure changes nothing we rely on
    return {};
}

}  // namespace

// Hashes both sides of one extraction: the file as it lies in the backup and the plain copy made
// from it. It reads `copy` as it is now, so it must run before anything changes that copy, such as
// merging the log.
Result<StoredFile> StoredFile::describe(const fs::path& backup_dir, const FileEntry& entry, const fs::path& copy) {
    StoredFile stored;
    stored.file_id = entry.file_id;
    files::FolderFile stored_file = TRY(files::FolderFile::open(backup_dir, Backup::stored_path(entry)));
    stored.stored_sha256 = TRY(session::sha256_file(stored_file));
    stored.copy_sha256 = TRY(session::sha256_file(copy));
    std::error_code code;
    auto size = fs::file_size(copy, code);
    if (code)
        return fail(error::from_error_code(code));
    stored.copy_size = size;
    return stored;
}

Session::Session(Backup backup, fs::path work_dir, SmsSource sms, std::string messages_copy_sha256,
                 MessagesDb messages_db)
    : backup_(std::move(backup)),
      work_dir_(std::move(work_dir)),
      sms_(std::move(sms)),
      messages_copy_sha256_(std::move(messages_copy_sha256)),
      messages_db_(std::move(messages_db)) {}

// The body runs before the members are destroyed, so the folder goes while `messages_db_` still
// exists.
Session::~Session() { files::remove_quietly(work_dir_); }

Result<std::unique_ptr<Session>> Session::open(const fs::path& backup_dir, const std::optional<std::string>& password,
                                               const fs::path& work_root) {
    fs::path work_dir = work_root / new_session_folder_name();
    std::error_code code;
    fs::create_directories(work_root, code);
    if (code)
        return fail(error::from_error_code(code));
    // Unlike `make_private_folder`, an existing folder is an error here: the cleanup below deletes
    // the whole folder, so it must be one that this call made.
    if (::mkdir(work_dir.c_str(), 0700) != 0)
        return fail(error::from_errno(errno));
    // Removes the work folder when opening fails, by error or by exception.
    files::RemoveUnlessKept cleanup(work_dir);
    ::chmod(work_dir.c_str(), 0700);  // in case the umask narrowed it below the owner's needs

    Backup backup = TRY(Backup::open(backup_dir, password, work_dir));

    SmsSource sms;
    const fs::path sms_copy = work_dir / "sms.db";
    auto sms_entry = backup.extract(home_domain, "Library/SMS/sms.db", sms_copy);
    if (!sms_entry) {
        if (sms_entry.error().kind() == error::Kind::NotFound)
            return fail(error::Error::not_found("this backup has no Messages database"));
        return fail(sms_entry.error());
    }
    sms.db = TRY(StoredFile::describe(backup_dir, *sms_entry, sms_copy));

    // SQLite finds a log by the database's name plus "-wal", so the copy has to keep this name
    // beside "sms.db".
    const fs::path wal_copy = work_dir / "sms.db-wal";
    auto wal_entry = backup.extract(home_domain, "Library/SMS/sms.db-wal", wal_copy);
    // Without a log the copy stays as extracted, and the hash just taken holds for it.
    std::string messages_copy_sha256 = sms.db.copy_sha256;
    if (wal_entry) {
        sms.wal = TRY(StoredFile::describe(backup_dir, *wal_entry, wal_copy));
        // Merging rewrites the database copy, so it stands between the two hashes: `describe`
        // above has recorded the copy as extracted, and the next line records what the database
        // reader will see.
        TRY_VOID(messages::merge_wal(sms_copy));
        // A backup without a log is normal; any other failure to extract it ends the opening,
        // since recent messages may be in the log alone.
        messages_copy_sha256 = TRY(session::sha256_file(sms_copy));
    } else if (wal_entry.error().kind() != error::Kind::NotFound) {
        return fail(wal_entry.error());
    }

    // A missing or unreadable address book only costs the contact names.
    Contacts contacts;
    const fs::path book_copy = work_dir / "AddressBook.sqlitedb";
    if (backup.extract(home_domain, "Library/AddressBook/AddressBook.sqlitedb", book_copy)) {
        if (auto loaded = Contacts::load(book_copy))
            contacts = std::move(*loaded);
    }

    MessagesDb messages_db = TRY(MessagesDb::open(sms_copy, std::move(contacts)));
    // The constructor is private, which `std::make_unique` cannot reach.
    auto session = std::unique_ptr<Session>(
        new Session(std::move(backup), work_dir, std::move(sms), std::move(messages_copy_sha256), std::move(messages_db)));
    // From here the session's destructor removes the folder; keeping the guard armed would delete
    // it under the returned session.
    cleanup.keep();
    return session;
}

BackupDeviceInfo Session::device() const {
    return Backup::describe_manifest(property_list::copy(backup_.manifest()));
}

Result<fs::path> Session::attachment_file(std::int64_t attachment_id) {
    auto attachment = TRY(messages_db_.attachment(attachment_id));
    if (!attachment)
        return fail(error::Error::not_found(fmt::format("attachment {}", attachment_id)));

    // The id in the path keeps equal names apart: two files named "IMG_1.jpg" with ids 7 and 9
    // land in "attachments/7" and "attachments/9".
    const fs::path folder = work_dir_ / "attachments" / std::to_string(attachment_id);
    const fs::path path =
        folder / session::sanitize(session::attachment_name(*attachment));
    std::error_code code;
    // An error while checking counts as no file, and extraction goes ahead.
    if (fs::is_regular_file(path, code))
        return path;

    // Opened before any folder is made, so an attachment the backup lacks leaves no empty folder
    // behind.
    Backup::Contents contents = TRY(attachment_contents(*attachment));
    // Parent first, because `mkdir` creates a single level.
    TRY_VOID(make_private_folder(work_dir_ / "attachments"));
    TRY_VOID(make_private_folder(folder));
    // Written under a temporary name and renamed, so that a failed write
    // never leaves a partial file that a later call would take as complete.
    files::AtomicFile out = TRY(files::AtomicFile::create(path));
    TRY_VOID(contents.read_chunks([&](ByteView piece) { return out.write(piece); }));
    TRY_VOID(out.commit());
    return path;
}

Result<Backup::Contents> Session::attachment_contents(const messages::Attachment& attachment) const {
    if (!attachment.filename)
        return fail(error::Error::not_found("attachment has no file"));
    // A failed lookup is passed on as its own error; only a lookup that succeeds and finds nothing
    // becomes NotFound.
    auto entry = TRY(backup_.find_sms_attachment(*attachment.filename));
    if (!entry)
        return fail(error::Error::not_found("attachment not included in this backup"));
    return backup_.open_contents(*entry);
}

Result<Bytes> Session::read_attachment(const messages::Attachment& attachment) const {
    Backup::Contents contents = TRY(attachment_contents(attachment));
    return contents.read_all();
}

Result<void> Session::read_attachment_chunks(const messages::Attachment& attachment,
                                             const std::function<Result<void>(ByteView)>& sink) const {
    Backup::Contents contents = TRY(attachment_contents(attachment));
    return contents.read_chunks(sink);
}

Result<bool> Session::attachment_available(std::int64_t attachment_id) {
    auto attachment = TRY(messages_db_.attachment(attachment_id));
    // An unknown id or a row without a file name answers false, while a failing database or lookup
    // stays an error.
    if (!attachment || !attachment->filename)
        return false;
    auto entry = TRY(backup_.find_sms_attachment(*attachment->filename));
    return entry && !backup_.refuses(*entry);
}

Result<SourceEvidence> Session::source_evidence() const {
    SourceEvidence evidence;
    evidence.device = device();
    evidence.backup_dir = backup_.dir();
    files::FolderFile manifest = TRY(files::FolderFile::open(backup_.dir(), "Manifest.plist"));
    // Hashed at the time of this call, whereas the hashes in `sms_` date from opening.
    evidence.manifest_sha256 = TRY(session::sha256_file(manifest));
    evidence.sms = sms_;
    evidence.encrypted = backup_.encrypted();
    return evidence;
}

Result<void> Session::verify_messages_copy() const {
    const std::string now = TRY(session::sha256_file(work_dir_ / "sms.db"));
    // `sms_.db.copy_sha256` would not do here: it was taken before the merge and differs once a
    // log has changed the copy.
    if (now != messages_copy_sha256_)
        return fail(error::Error::io(
            "the Messages database copied from the backup changed after it was opened; open the backup again"));
    return {};
}
