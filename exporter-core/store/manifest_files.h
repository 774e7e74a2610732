// The Files table of a backup's manifest database, looked up by domain and
// relative path.
//
// A real phone's manifest lists every app's files, hundreds of thousands of
// rows, and an export looks up every attachment of a conversation. So one
// read-only connection and one prepared statement serve all lookups of a
// backup, and the query is one that SQLite answers from the relativePath
// index. The connection is opened at the first lookup (a backup whose
// Manifest.db is missing fails only when a file is asked for) and is closed
// with this object. Lookups may come from several threads at once; they take
// turns on the one statement.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/result.h"
#include "store/mbfile.h"
#include "store/sqlite.h"

// One row of the manifest database's Files table.
struct FileEntry {
    std::string file_id;
    std::string domain;
    std::string relative_path;
    MbFile file;  // both members absent when the record is NULL or malformed
};

class ManifestFiles {
public:
    // The lookup. A unary "+" keeps SQLite from answering "domain = ?" or
    // "flags = 1" from their indexes: without statistics it may pick the
    // flags index, on which nearly every row has flags 1, and walk the whole
    // table for each lookup. A relative path names few rows.
    static constexpr const char* lookup_sql =
        "SELECT fileID, domain, relativePath, file FROM Files "
        "WHERE relativePath = ?2 AND +domain = ?1 AND +flags = 1";

    // `database` must be a regular file: a link or anything else (a FIFO
    // would block the open) is refused with Format, without opening it.
    explicit ManifestFiles(std::filesystem::path database);

    // That refusal: Format "Manifest.db in the backup folder is a link, ..."
    // or "... is not a regular file" for a manifest database that is there
    // and is not a regular file; nothing for a regular or a missing one. A
    // Format error: without its manifest the backup cannot be read at all
    // (NotFound would read as a file missing from the backup).
    static Result<void> refuse_irregular(const std::filesystem::path& database);
    ManifestFiles(const ManifestFiles&) = delete;
    ManifestFiles& operator=(const ManifestFiles&) = delete;

    const std::filesystem::path& database() const { return database_; }

    // The row for `domain` and `relative_path` with flags 1, if any; the
    // first one when several match. The `file` record is parsed; one that
    // does not parse leaves the entry without size and key. Database errors
    // (also a NULL or non-text fileID, domain or path, and a record that is
    // neither NULL nor a blob) give Database.
    Result<std::optional<FileEntry>> find(const std::string& domain, const std::string& relative_path);

private:
    Result<void> open_locked();
    Result<std::optional<FileEntry>> find_locked(const std::string& domain, const std::string& relative_path);

    const std::filesystem::path database_;
    std::mutex mutex_;
    // Declared in this order so that the statement is finalized before its
    // connection closes.
    std::optional<sqlite::Connection> connection_;
    std::optional<sqlite::Statement> lookup_;
};
