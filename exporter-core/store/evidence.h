// What a session records about the files it took out of a backup, so that an
// export can state where its data came from.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "store/backup.h"

// One backup file that the session extracted.
struct StoredFile {
    std::string file_id;        // the file's name in the backup (Manifest.db fileID)
    std::string stored_sha256;  // of the file as stored (encrypted when the backup is)
    std::string copy_sha256;    // of the plaintext copy as extracted, before any merge
    std::uint64_t copy_size = 0;

    // Hashes the stored file of `entry` inside `backup_dir` and the extracted
    // `copy`, and records the copy's size.
    static Result<StoredFile> describe(const std::filesystem::path& backup_dir, const FileEntry& entry,
                                       const std::filesystem::path& copy);

    bool operator==(const StoredFile&) const = default;
};

// The Messages database as found in the backup.
struct SmsSource {
    StoredFile db;                   // Library/SMS/sms.db
    std::optional<StoredFile> wal;   // Library/SMS/sms.db-wal, when the backup has one

    bool operator==(const SmsSource&) const = default;
};

// Where an export's data came from.
struct SourceEvidence {
    BackupDeviceInfo device;
    std::filesystem::path backup_dir;
    std::string manifest_sha256;  // of the backup's Manifest.plist, read when asked
    SmsSource sms;
    bool encrypted = false;

    bool operator==(const SourceEvidence&) const = default;
};
