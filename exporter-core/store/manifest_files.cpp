/*
 * Looks up single rows of the manifest's Files table through one lazily opened connection and one
 * prepared statement. find takes the mutex, opens the database if that has not succeeded yet, runs
 * the lookup and resets the statement for the next caller. The two methods ending in _locked rely
 * on find holding that mutex.
 */
#include "store/manifest_files.h"

#include "base/folder_file.h"

// Before SQLite sees the file: it would follow a link and block on a FIFO.
// A missing file is left to the open, which reports it as any other failure.
Result<void> ManifestFiles::refuse_irregular(const std::filesystem::path& database) {
    std::error_code code;
    const auto status = std::filesystem::symlink_status(database, code);
    if (code || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status))
        return {};
    const std::filesystem::path name = database.filename();
    if (std::filesystem::is_symlink(status))
        return fail(error::Error::format(files::link_refusal(name)));
    return fail(error::Error::format(files::irregular_refusal(name)));
}

ManifestFiles::ManifestFiles(std::filesystem::path database) : database_(std::move(database)) {}

Result<std::optional<FileEntry>> ManifestFiles::find(const std::string& domain, const std::string& relative_path) {
    std::lock_guard lock(mutex_);
    if (!lookup_)
        TRY_VOID(open_locked());
    auto found = find_locked(domain, relative_path);
    // Done on failure too: SQLite refuses to bind to a statement that is still in the middle of a
    // run, and an unfinished read would stay open between lookups.
    lookup_->reset();
    return found;
}

Result<void> ManifestFiles::open_locked() {
    TRY_VOID(refuse_irregular(database_));
    sqlite::Connection connection = TRY(messages::open_readonly(database_));
    TRY_VOID(sqlite::require_tables(connection, {"Files"}));
    sqlite::Statement lookup = TRY(connection.prepare(lookup_sql));
    // The members are set once every step has succeeded, so after a failed open lookup_ is still
    // empty and the next find tries again.
    connection_ = std::move(connection);
    lookup_ = std::move(lookup);
    return {};
}

Result<std::optional<FileEntry>> ManifestFiles::find_locked(const std::string& domain,
                                                            const std::string& relative_path) {
    sqlite::Statement& lookup = *lookup_;
    TRY_VOID(lookup.bind(1, domain));
    TRY_VOID(lookup.bind(2, relative_path));
    if (!TRY(lookup.step()))
        return std::nullopt;

    FileEntry entry;
    std::optional<Bytes> record = TRY(lookup.opt_blob(3));
    // A parse error is dropped on purpose: the row is still found, but without size and key.
    if (record)
        if (auto parsed = MbFile::parse(*record))
            entry.file = std::move(*parsed);
    entry.file_id = TRY(lookup.text(0));
    entry.domain = TRY(lookup.text(1));
    entry.relative_path = TRY(lookup.text(2));
    return entry;
}
