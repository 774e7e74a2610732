// A thin RAII layer over the SQLite C API: connections, statements with
// bound parameters, strictly typed column getters and a small cache of
// prepared statements. Every failure is an `error::Error` `Database`.
//
// Column getters never convert between storage classes: an integer column
// must hold INTEGER, a text TEXT, a blob BLOB (NULL only where optional).
// Texts are read as UTF-8 with invalid sequences replaced by U+FFFD, so one
// bad byte in a database cannot fail a whole read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

// How much work one run of a statement may do, in virtual-machine steps of
// SQLite, counted from its first step until it is reset. The last guard
// against a database from outside built so that a read never ends.
struct WorkLimit {
    std::uint64_t steps;
    std::uint64_t used = 0;
};

class Statement {
public:
    Statement() = default;
    Statement(sqlite3_stmt* stmt, sqlite3* db, WorkLimit* limit = nullptr) : stmt_(stmt), db_(db), limit_(limit) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Result<void> bind(int index, std::int64_t value);
    Result<void> bind(int index, std::string_view text);

    // Advances to the next row: true when there is one, false when done.
    Result<bool> step();
    // Rewinds the statement and clears its bindings for the next use.
    void reset();

    // Column getters of the current row.
    Result<std::int64_t> int64(int column) const;
    Result<std::optional<std::int64_t>> opt_int64(int column) const;
    // An INTEGER read as a flag: non-zero is true.
    Result<std::optional<bool>> opt_bool(int column) const;
    Result<std::string> text(int column) const;
    Result<std::optional<std::string>> opt_text(int column) const;
    Result<std::optional<std::vector<std::uint8_t>>> opt_blob(int column) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    error::Error failure() const;
    error::Error type_mismatch(int column, const char* expected) const;

    sqlite3_stmt* stmt_ = nullptr;
    sqlite3* db_ = nullptr;
    WorkLimit* limit_ = nullptr;
};

// A statement lent out by the cache; rewound and cleared when released.
class CachedStatement {
public:
    explicit CachedStatement(std::shared_ptr<Statement> statement) : statement_(std::move(statement)) {}
    CachedStatement(CachedStatement&&) noexcept = default;
    CachedStatement& operator=(CachedStatement&&) noexcept = default;
    ~CachedStatement() {
        if (statement_)
            statement_->reset();
    }
    Statement& operator*() const { return *statement_; }
    Statement* operator->() const { return statement_.get(); }

private:
    std::shared_ptr<Statement> statement_;
};

class Connection {
public:
    static constexpr std::size_t statement_cache_capacity = 16;

    Connection() = default;
    explicit Connection(sqlite3* db) : db_(db) {}
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Opens with sqlite3_open_v2; the connection is closed again on failure.
    static Result<Connection> open(const std::string& name, int flags);

    // A fresh statement, finalized when the returned object goes.
    Result<Statement> prepare(std::string_view sql) const;
    // A statement from the connection's cache, keyed by its exact text; the
    // least recently used one is dropped when the cache is full.
    Result<CachedStatement> cached(std::string_view sql);
    // Runs statements that return nothing of interest.
    Result<void> execute(const char* sql) const;

    // Stops any statement run that does more than `steps` steps of work;
    // it then fails with a Database error that says so.
    void limit_work(std::uint64_t steps);

    sqlite3* handle() const { return db_; }
    // How many statements the cache has prepared so far (for tests and benchmarks).
    std::size_t cache_preparations() const { return cache_preparations_; }

private:
    void close();

    struct CacheEntry {
        std::string sql;
        std::shared_ptr<Statement> statement;
    };
    sqlite3* db_ = nullptr;
    std::unique_ptr<WorkLimit> limit_;  // its own allocation: statements point at it
    std::list<CacheEntry> cache_;  // most recently used first
    std::size_t cache_preparations_ = 0;
};

// Database error with SQLite's message for the connection's last failure.
error::Error last_error(sqlite3* db);

// Every name that a reader queries must be an ordinary table when the
// database has it: a view or a virtual table runs what the database's
// author wrote on every read, and a recursive view never ends. Fails with
// Database "{name} is a view, not a table" (or "a virtual table", ...). A
// missing name passes: the statement that needs it reports it.
Result<void> require_tables(const Connection& connection, std::initializer_list<std::string_view> names);

}  // namespace sqlite

namespace messages {

// Escapes the three characters that mean something in a URI path:
// '#' -> "%23", '%' -> "%25", '?' -> "%3f". Everything else is copied.
std::string percent_encode_path(std::string_view text);

// A read-only connection to the SQLite file at `path`, opened as
// "file:<path>?immutable=1": no locks, and no journal or write-ahead log is
// read. A log beside the file must be merged first (`merge_wal`). A path
// whose last component is a link is refused. Every statement run is limited
// in its work (sqlite::WorkLimit) by the size of the file: generous for
// real databases, so that only one built never to finish is stopped.
Result<sqlite::Connection> open_readonly(const std::filesystem::path& path);

// Folds the write-ahead log that lies beside the database at `path` into the
// database file and takes the file out of WAL mode.
Result<void> merge_wal(const std::filesystem::path& path);

}  // namespace messages
