// One opened backup. Opening copies the Messages database (with its
// write-ahead log merged) and the address book out of the backup into a
// private work folder ("session-<uuid>", owner-only) under a work root, and
// reads them from there. Attachments are extracted into the same folder on
// demand. Releasing the session deletes the folder.
//
// Not thread-safe: the caller serialises every call, except that the
// reads of attachments' content (`read_attachment`, `read_attachment_chunks`)
// may run on several threads at once, alone or beside each other: they use
// only the backup, whose lookups and reads are safe side by side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "store/backup.h"
#include "store/evidence.h"
#include "store/messages_db.h"
#include "store/records.h"

class Session {
public:
    // Opens the backup folder `backup_dir` (with `password` when encrypted)
    // in a new folder under `work_root`. On failure nothing is left behind.
    static Result<std::unique_ptr<Session>> open(const std::filesystem::path& backup_dir,
                                                 const std::optional<std::string>& password,
                                                 const std::filesystem::path& work_root);

    // Deletes the work folder, then closes the databases.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    BackupDeviceInfo device() const;
    bool encrypted() const { return backup_.encrypted(); }
    // Phone numbers and e-mail addresses with a contact name.
    std::uint32_t contact_count() const { return static_cast<std::uint32_t>(messages_db_.contacts().size()); }

    Result<std::vector<messages::Conversation>> conversations() { return messages_db_.conversations(); }
    Result<std::vector<messages::Message>> messages(std::int64_t conversation_id, std::uint32_t offset,
                                                    std::uint32_t limit) {
        return messages_db_.messages(conversation_id, offset, limit);
    }
    Result<std::vector<messages::Message>> messages_in_range(std::int64_t conversation_id,
                                                             std::optional<std::int64_t> from_ms,
                                                             std::optional<std::int64_t> to_ms) {
        return messages_db_.messages_in_range(conversation_id, from_ms, to_ms);
    }
    // The same messages, to be read a part at a time with `range_part`.
    Result<MessagesDb::Range> message_range(std::int64_t conversation_id, std::optional<std::int64_t> from_ms,
                                            std::optional<std::int64_t> to_ms) {
        return messages_db_.range(conversation_id, from_ms, to_ms);
    }
    Result<std::vector<messages::Message>> range_part(const MessagesDb::Range& range, std::size_t begin,
                                                      std::size_t end) {
        return messages_db_.range_part(range, begin, end);
    }
    Result<std::optional<std::size_t>> last_of_guid(const MessagesDb::Range& range, std::string_view guid) {
        return messages_db_.last_of_guid(range, guid);
    }
    Result<messages::Message> range_row(const MessagesDb::Range& range, std::size_t position) {
        return messages_db_.range_row(range, position);
    }
    // Whether the Messages database's pages are read through a memory map
    // (the default) or a read call each. Unmapped, a long read holds none of
    // the pages it went through.
    Result<void> map_message_pages(bool mapped) { return messages_db_.map_pages(mapped); }

    // A local plaintext copy of the attachment's file, extracted on first use
    // into "attachments/<id>/" and reused afterwards.
    Result<std::filesystem::path> attachment_file(std::int64_t attachment_id);
    // The attachment's file read from the backup. NotFound when the
    // attachment has no file or the backup lacks it.
    Result<Bytes> read_attachment(const messages::Attachment& attachment) const;
    // The same content handed to `sink` in chunks, never held whole; the
    // same NotFound errors before the first chunk.
    Result<void> read_attachment_chunks(const messages::Attachment& attachment,
                                        const std::function<Result<void>(ByteView)>& sink) const;
    // Whether the backup lists the attachment's file and its stored place
    // holds nothing that reading refuses (Backup::refuses): then
    // `attachment_file` either gives it or fails for a reason of the system,
    // such as a stored file that is missing. Its content is not checked.
    Result<bool> attachment_available(std::int64_t attachment_id);

    Result<SourceEvidence> source_evidence() const;

    // Whether the working copy of the Messages database is still the one
    // made at opening, by its SHA-256 then and now: anything read from it
    // since came from the database that the evidence names. Io "the Messages
    // database copied from the backup changed after it was opened; open the
    // backup again" otherwise. Reads the whole copy.
    Result<void> verify_messages_copy() const;

    const std::filesystem::path& work_dir() const { return work_dir_; }
    const SmsSource& sms() const { return sms_; }
    const Backup& backup() const { return backup_; }
    MessagesDb& messages_db() { return messages_db_; }

private:
    // The attachment's stored file opened for reading, with the NotFound
    // errors of an attachment that has no file or that the backup lacks.
    Result<Backup::Contents> attachment_contents(const messages::Attachment& attachment) const;

    Session(Backup backup, std::filesystem::path work_dir, SmsSource sms, std::string messages_copy_sha256,
            MessagesDb messages_db);

    Backup backup_;
    std::filesystem::path work_dir_;
    SmsSource sms_;
    // Of the working copy as the databases read it, the log merged in.
    std::string messages_copy_sha256_;
    MessagesDb messages_db_;
};
