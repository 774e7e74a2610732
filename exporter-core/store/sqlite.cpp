/*
 * Wraps SQLite connections and statements so that failures come back as error values, then builds
 * on them the two ways a message database is opened. A Connection hands out Statements that borrow
 * its handle and its one work counter. While SQLite runs, a progress handler adds to that counter;
 * step() zeroes it when a run starts and gives a stop by the limit its own message. A Statement
 * copies the counter's address when it is made, so limit_work has to come before prepare. The
 * read-only open ignores a write-ahead log, so merge_wal has to come before it.
 */
#include "store/sqlite.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "base/utf8.h"

namespace sqlite {

// A failed open can leave no handle at all when SQLite cannot allocate one, hence the text for a
// null db.
error::Error last_error(sqlite3* db) {
    const char* message = db ? sqlite3_errmsg(db) : "out of memory";
    return error::from_sqlite_error({message ? message : "unknown error"});
}

Result<void> require_tables(const Connection& connection, std::initializer_list<std::string_view> names) {
    // Names compare as SQLite compares them: ASCII letters in either case.
    auto statement = TRY(connection.prepare("SELECT type, sql FROM sqlite_master WHERE name = ?1 COLLATE NOCASE"));
    for (const std::string_view name : names) {
        TRY_VOID(statement.bind(1, name));
        // Every row with the name is checked, not just the first, so an index or trigger that
        // carries it is refused too.
        while (TRY(statement.step())) {
            const std::string type = TRY(statement.text(0));
            const std::optional<std::string> sql = TRY(statement.opt_text(1));
            // The schema table lists a virtual table with type "table" as well, so only its SQL
            // text tells it apart. "CREATE VIRTUAL" is 14 characters long.
            const bool is_virtual = sql && sql->size() >= 14 && sqlite3_strnicmp(sql->c_str(), "CREATE VIRTUAL", 14) == 0;
            if (type != "table" || is_virtual)
                return fail(error::from_sqlite_error(
                    {fmt::format("{} is a {}, not a table", name, is_virtual ? "virtual table" : type)}));
        }
        // SQLite refuses to bind to a statement that was stepped and not reset, so the next name
        // needs this.
        statement.reset();
    }
    return {};
}

// --- Statement ---

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)),
      db_(std::exchange(other.db_, nullptr)),
      limit_(std::exchange(other.limit_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far would leak without this; finalizing null does nothing, so an
        // empty target is fine.
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        db_ = std::exchange(other.db_, nullptr);
        limit_ = std::exchange(other.limit_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

error::Error Statement::failure() const { return last_error(db_); }

error::Error Statement::type_mismatch(int column, const char* expected) const {
    // Indexed by SQLite's type codes, which run from 1 (integer) to 5 (null): a text column
    // reports 3 and gives "text". Slot 0 only fills the gap.
    static constexpr const char* names[] = {"", "integer", "real", "text", "blob", "null"};
    int type = sqlite3_column_type(stmt_, column);
    const char* found = type >= 1 && type <= 5 ? names[type] : "unknown";
    const char* name = sqlite3_column_name(stmt_, column);
    return error::from_sqlite_error(
        {fmt::format("column {} ({}): expected {}, found {}", column, name ? name : "?", expected, found)});
}

Result<void> Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK)
        return fail(failure());
    return {};
}

Result<void> Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view need not outlive
    // it. The explicit size means no terminating NUL is needed.
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return fail(failure());
    return {};
}

Result<bool> Statement::step() {
    // A statement is busy from its first step until it finishes or is reset, so a later row of the
    // same run keeps adding to the count.
    if (limit_ && !sqlite3_stmt_busy(stmt_))
        limit_->used = 0;  // a new run
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // An interrupt can have other causes, so the count must also be past the limit before the
    // limit is blamed.
    if (rc == SQLITE_INTERRUPT && limit_ && limit_->used > limit_->steps)
        return fail(error::from_sqlite_error({fmt::format(
            "a read of the database stopped after {} steps without finishing; the database is damaged or hostile",
            limit_->steps)}));
    return fail(failure());
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    // A reset alone keeps the bound values; a cached statement would carry them into its next use.
    sqlite3_clear_bindings(stmt_);
}

Result<std::int64_t> Statement::int64(int column) const {
    // The type is checked before the read because SQLite would convert silently: the text "abc"
    // would come back as 0.
    if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER)
        return fail(type_mismatch(column, "integer"));
    return sqlite3_column_int64(stmt_, column);
}

Result<std::optional<std::int64_t>> Statement::opt_int64(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL)
        return std::nullopt;
    if (type != SQLITE_INTEGER)
        return fail(type_mismatch(column, "integer"));
    return sqlite3_column_int64(stmt_, column);
}

Result<std::optional<bool>> Statement::opt_bool(int column) const {
    auto value = TRY(opt_int64(column));
    if (!value)
        return std::nullopt;
    return *value != 0;
}

Result<std::string> Statement::text(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT)
        return fail(type_mismatch(column, "text"));
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // Asked for after the text: reading it may convert the value to UTF-8, and the size must count
    // those bytes. A size also keeps text after an embedded NUL.
    int size = sqlite3_column_bytes(stmt_, column);
    if (!data)
        return std::string();
    return utf8::lossy(std::string_view(data, static_cast<std::size_t>(size)));
}

Result<std::optional<std::string>> Statement::opt_text(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL)
        return std::nullopt;
    return TRY(text(column));
}

Result<std::optional<std::vector<std::uint8_t>>> Statement::opt_blob(int column) const {
    int type = sqlite3_column_type(stmt_, column);
    if (type == SQLITE_NULL)
        return std::nullopt;
    if (type != SQLITE_BLOB)
        return fail(type_mismatch(column, "blob"));
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    // SQLite returns a null pointer for a blob of zero length. That becomes an empty vector,
    // distinct from the nullopt of a NULL.
    if (!data)
        return std::vector<std::uint8_t>();
    return std::vector<std::uint8_t>(data, data + size);
}

// --- Connection ---

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      limit_(std::move(other.limit_)),
      cache_(std::move(other.cache_)),
      cache_preparations_(other.cache_preparations_) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        // Moving the unique_ptr leaves the WorkLimit at its address, so the progress handler and
        // the statements already made still point at it.
        limit_ = std::move(other.limit_);
        cache_ = std::move(other.cache_);
        cache_preparations_ = other.cache_preparations_;
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    cache_.clear();  // finalizes the cached statements first
    // With statements still open, plain sqlite3_close would refuse and leave the connection open;
    // the v2 call defers the release until the last one is finalized.
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

Result<Connection> Connection::open(const std::string& name, int flags) {
    // c_str() ends at the first NUL for SQLite, so "a\0b" would open the file "a".
    if (name.find('\0') != std::string::npos)
        return fail(error::from_sqlite_error({"file name contains a NUL character"}));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    // Takes ownership before the result is checked, because a failed open usually still yields a
    // handle that must be closed. The error below is built before this object closes it.
    Connection connection(db);
    if (rc != SQLITE_OK)
        return fail(last_error(db));
    return connection;
}

Result<Statement> Connection::prepare(std::string_view sql) const {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail(last_error(db_));
    }
    return Statement(stmt, db_, limit_.get());
}

// Both a hit and a miss leave the entry at the front, so the back is the least recently used. Two
// loans of the same text share one Statement, and releasing either rewinds it, so release the
// first before asking again.
Result<CachedStatement> Connection::cached(std::string_view sql) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->sql == sql) {
            cache_.splice(cache_.begin(), cache_, it);
            return CachedStatement(cache_.front().statement);
        }
    }
    auto statement = TRY(prepare(sql));
    ++cache_preparations_;
    cache_.push_front({std::string(sql), std::make_shared<Statement>(std::move(statement))});
    // With 16 entries, a new text makes 17 and the back one goes. A caller still holding that
    // statement keeps it alive through its shared_ptr.
    if (cache_.size() > statement_cache_capacity)
        cache_.pop_back();
    return CachedStatement(cache_.front().statement);
}

namespace {

constexpr int steps_per_check = 1000;

// SQLite calls this about every 1000 steps, and a non-zero result interrupts the run. With a limit
// of 2500 the count goes 1000, 2000, 3000, and the third call stops it.
int check_work(void* context) {
    auto* limit = static_cast<WorkLimit*>(context);
    limit->used += steps_per_check;
    return limit->used > limit->steps ? 1 : 0;
}

}  // namespace

void Connection::limit_work(std::uint64_t steps) {
    limit_ = std::make_unique<WorkLimit>(WorkLimit{steps});
    sqlite3_progress_handler(db_, steps_per_check, check_work, limit_.get());
}

Result<void> Connection::execute(const char* sql) const {
    // sqlite3_exec steps its own statements without Statement::step, so the count is zeroed here;
    // the whole SQL string then counts as one run.
    if (limit_)
        limit_->used = 0;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(last_error(db_));
    return {};
}

}  // namespace sqlite

namespace messages {

// '%' has to be escaped because SQLite decodes %HH: "a%41" is written "a%2541" and decodes back to
// "a%41", where the raw text would name "aA".
std::string percent_encode_path(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '#': out += "%23"; break;
            case '%': out += "%25"; break;
            case '?': out += "%3f"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

namespace {

// The path as URI text. Linux paths are arbitrary bytes: a byte that is not
// part of valid UTF-8 is written as %HH, which SQLite decodes back to the
// same byte, so the URI names exactly the file that the path names.
std::string uri_path(std::string_view bytes) {
    std::string out;
    utf8::for_each_character(bytes, [&](std::string_view piece, bool valid) {
        if (valid) {
            out += percent_encode_path(piece);
        } else {
            // The cast keeps a signed char from formatting as a negative number: the byte 0xFF
            // gives "%FF".
            for (const char byte : piece)
                out += fmt::format("%{:02X}", static_cast<std::uint8_t>(byte));
        }
    });
    return out;
}

// Reading a database of 1,000,000 messages takes at most some 16 million
// steps in one statement (the whole message table read once), well under
// one step per byte of the file. Sixteen per byte, and a floor for small
// files, stop only a read that was built never to end.
std::uint64_t work_limit(const std::filesystem::path& path) {
    constexpr std::uint64_t floor = 1'000'000'000;
    constexpr std::uint64_t per_byte = 16;
    std::error_code code;
    const std::uintmax_t size = std::filesystem::file_size(path, code);
    if (code)
        return floor;
    // The cap keeps the product below half the 64-bit range, so adding the floor cannot overflow.
    // A file of 1,000,000 bytes gets 1,016,000,000 steps.
    return floor + per_byte * std::min<std::uint64_t>(size, UINT64_MAX / 32);
}

}  // namespace

Result<sqlite::Connection> open_readonly(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (native.find('\0') != std::string::npos)
        return fail(error::from_sqlite_error({"file name contains a NUL character"}));
    std::string escaped = uri_path(native);
    // "file://x" would name a host: a path that begins with two slashes
    // (the same folder as one slash on Linux) gets an empty host first.
    std::string uri = (escaped.starts_with("//") ? "file://" : "file:") + escaped + "?immutable=1";
    // Never through a link: the file is a copy of ours or a backup's own.
    auto connection = TRY(sqlite::Connection::open(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW));
    connection.limit_work(work_limit(path));
    return connection;
}

Result<void> merge_wal(const std::filesystem::path& path) {
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
    auto connection = TRY(sqlite::Connection::open(path.native(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
    {
        // The block finalizes this statement before the journal mode changes. It is stepped only
        // to its first row and so still counts as running, and SQLite will not leave WAL mode
        // beside another running statement.
        auto checkpoint = TRY(connection.prepare("PRAGMA wal_checkpoint(TRUNCATE)"));
        if (!TRY(checkpoint.step()))
            return fail(error::from_sqlite_error({"wal_checkpoint returned no row"}));
    }
    TRY_VOID(connection.execute("PRAGMA journal_mode=DELETE"));
    return {};
}

}  // namespace messages
