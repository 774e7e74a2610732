// An iOS backup folder: its Manifest.plist, its manifest database of files
// and the stored files, decrypted when the backup is encrypted.
//
// A Backup never writes to the backup folder. Its lookups share one
// read-only connection to the manifest database (see ManifestFiles) and may
// run on several threads at once, as may reads of stored files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/descriptor.h"
#include "base/folder_file.h"
#include "base/result.h"
#include "store/crypto.h"
#include "store/manifest_files.h"
#include "store/property_list.h"

// The device facts of a backup, from its Manifest.plist. Texts are empty
// when the manifest does not give them.
struct BackupDeviceInfo {
    std::string device_name;
    std::string udid;
    std::string serial;
    std::string product_type;
    std::string ios_version;
    std::optional<std::int64_t> backup_date_ms;  // Unix milliseconds

    bool operator==(const BackupDeviceInfo&) const = default;
};

class Backup {
public:
    // Opens the backup folder `dir`. For an encrypted backup, `password` must
    // be present and non-empty (else PasswordRequired); a wrong one gives
    // WrongPassword. The decrypted manifest database is written as
    // "Manifest.db" in `work_dir` (created when missing); a plain backup
    // never touches `work_dir`.
    static Result<Backup> open(const std::filesystem::path& dir, const std::optional<std::string>& password,
                               const std::filesystem::path& work_dir);

    // The device facts of a Manifest.plist dictionary (consumed).
    static BackupDeviceInfo describe_manifest(property_list::Plist manifest);

    // The Files row for `domain` and `relative_path` with flags 1, if any.
    Result<std::optional<FileEntry>> find(const std::string& domain, const std::string& relative_path) const;
    // An attachment as the Messages database names it ("~/Library/SMS/..."
    // or "/var/mobile/Library/SMS/..."), looked up in "MediaDomain".
    Result<std::optional<FileEntry>> find_sms_attachment(const std::string& filename) const;

    // Where the entry's file is stored, relative to the backup folder: a
    // subfolder named by the fileID's first two characters, then the fileID.
    static std::filesystem::path stored_path(const FileEntry& entry);

    // A stored file's content as a stream of chunks, decrypted and cut to
    // its size for an encrypted backup, so that a file of any size is never
    // held in memory whole. Every refusal of the stored file itself comes
    // from `open_contents`, before the first chunk.
    class Contents;
    using ChunkSink = std::function<Result<void>(ByteView)>;
    static constexpr std::size_t kReadChunk = std::size_t{1} << 20;

    // Opens the entry's stored file, always inside the backup folder and as
    // files::FolderFile reads it: a link or anything but a regular file
    // gives NotFound. Format "bad fileID" for a fileID that could name
    // another place; for an encrypted backup, Format "no EncryptionKey for
    // {relative_path}", "ciphertext not block-aligned ({} bytes)" or the
    // key unwrap's error.
    Result<Contents> open_contents(const FileEntry& entry) const;

    // Whether reading the entry is refused for where or what its stored file
    // is, whatever its content: a fileID that could name another place, a
    // link, or anything but a regular file. A stored file that is missing is
    // not refused: reading it fails with the system's NotFound.
    bool refuses(const FileEntry& entry) const;

    // The whole content, as `open_contents` and `Contents::read_chunks` give it.
    Result<Bytes> read(const FileEntry& entry) const;
    // The content handed to `sink` in chunks of at most `kReadChunk` bytes.
    // An error of the sink ends the read and is returned.
    Result<void> read_chunks(const FileEntry& entry, const ChunkSink& sink) const;

    // Writes the listed file's content to `destination` (creating its parent
    // folders) and returns its entry; an unlisted file gives NotFound
    // "{domain}/{relative_path}". The destination either receives the whole
    // content or is left as it was; the content passes through in chunks.
    Result<FileEntry> extract(const std::string& domain, const std::string& relative_path,
                              const std::filesystem::path& destination) const;

    const std::filesystem::path& dir() const { return dir_; }
    // The backup folder as it was opened (a descriptor the backup keeps):
    // the folder itself, whatever is mounted over its path later.
    int folder() const { return folder_.get(); }
    plist_t manifest() const { return manifest_.get(); }
    const std::filesystem::path& manifest_db() const { return manifest_db_; }
    const ClassKeys& class_keys() const { return class_keys_; }
    bool encrypted() const { return encrypted_; }

    Backup(Backup&&) noexcept = default;
    Backup& operator=(Backup&&) noexcept = default;
    ~Backup();

private:
    Backup(std::filesystem::path dir, files::Descriptor folder, property_list::Plist manifest,
           std::filesystem::path manifest_db, ClassKeys class_keys, bool encrypted);

    std::filesystem::path dir_;
    files::Descriptor folder_;
    property_list::Plist manifest_;
    std::filesystem::path manifest_db_;
    ClassKeys class_keys_;
    bool encrypted_ = false;
    std::unique_ptr<ManifestFiles> files_;
};

class Backup::Contents {
public:
    // The stored file's size, as opened.
    std::uint64_t stored_size() const { return file_.size(); }
    // Hands the rest of the content to `sink`, chunk by chunk.
    Result<void> read_chunks(const ChunkSink& sink);
    // The rest of the content, whole.
    Result<Bytes> read_all();

private:
    friend class Backup;
    Contents(files::FolderFile file, std::optional<backup::CbcDecryptor> decryptor,
             std::optional<std::uint64_t> size)
        : file_(std::move(file)), decryptor_(std::move(decryptor)), cut_size_(size) {}
    Result<void> read_plain(const ChunkSink& sink);
    Result<void> read_decrypted(const ChunkSink& sink);

    files::FolderFile file_;
    std::optional<backup::CbcDecryptor> decryptor_;  // encrypted backups only
    // The record's size when it is usable (not above the stored size): the
    // plaintext is cut to it. Otherwise the padding rule cuts the last block.
    std::optional<std::uint64_t> cut_size_;
};
