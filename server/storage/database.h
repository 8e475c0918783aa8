#pragma once
// A small SQL driver interface with two implementations (SQLite, PostgreSQL).
// Statements are written once, with $1..$n placeholders, and run unchanged on
// both: SQLite reads "$1" as a named parameter, PostgreSQL as a positional one.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace eb::storage {

// A statement parameter: SQL NULL, an integer or a text.
using Value = std::variant<std::nullptr_t, long long, std::string>;

struct Row {
    std::vector<std::optional<std::string>> cells;

    bool isNull(size_t i) const { return !cells.at(i).has_value(); }
    const std::string& text(size_t i) const;  // throws on NULL
    long long integer(size_t i) const;        // throws on NULL or non-integer
    std::optional<std::string> optText(size_t i) const { return cells.at(i); }
};

using Rows = std::vector<Row>;

// Thrown by the drivers for any database failure. `constraint` is set when a
// UNIQUE or PRIMARY KEY constraint was violated, so callers can tell "taken"
// from a broken database.
struct DatabaseError : std::runtime_error {
    bool constraint = false;
    DatabaseError(const std::string& what, bool constraintViolation = false)
        : std::runtime_error(what), constraint(constraintViolation) {}
};

// One transaction. Valid only inside Database::transaction's callback.
class Tx {
public:
    virtual ~Tx() = default;
    virtual Rows query(std::string_view sql, const std::vector<Value>& params = {}) = 0;
    // Runs a statement and returns the number of rows it changed.
    virtual long long exec(std::string_view sql, const std::vector<Value>& params = {}) = 0;
    // Runs a statement whose answer is not needed. A driver may hold it back
    // and send it with the next statement whose answer is (or with the
    // commit), in one round trip; its failure then comes from that call, and
    // fails the whole transaction all the same.
    virtual void send(std::string_view sql, const std::vector<Value>& params = {}) { exec(sql, params); }
    // A plain SELECT (no locks, no side effects) asked before the transaction
    // has changed anything. Under read committed it sees the same inside the
    // transaction as just before it, so a driver may run it on its own,
    // before the transaction begins. Otherwise the same as query.
    virtual Rows peek(std::string_view sql, const std::vector<Value>& params = {}) { return query(sql, params); }
    // The transaction's last statement, with its answer (an INSERT ...
    // RETURNING, say): a driver may send it with the commit, in one round
    // trip. Nothing may follow it, not even an exception of the caller's,
    // and its answer holds once the transaction has returned.
    virtual Rows finish(std::string_view sql, const std::vector<Value>& params = {}) { return query(sql, params); }
};

enum class TxMode { Read, Write };

// Write transactions asked for, commits made and flushes waited for so far. A
// driver that commits several writes at once (SQLite's group commit) makes
// fewer commits than writes, and with synchronous=FULL one flush of its WAL
// may cover several commits; otherwise the three are equal.
struct WriteStats {
    long long writes = 0;
    long long commits = 0;
    long long flushes = 0;
};

class Database {
public:
    virtual ~Database() = default;
    // Runs fn in one transaction and commits it; an exception from fn (or from
    // the commit) rolls it back and propagates. Thread-safe: each call gets
    // its own connection (or waits for one). A write may share its commit
    // with other writes (SQLite), each inside a savepoint of its own: it
    // returns only once that commit holds, and its exception rolls back only
    // its own changes. fn may then run on another thread, and must not start
    // another write transaction.
    virtual void transaction(TxMode mode, const std::function<void(Tx&)>& fn) = 0;
    // Serialises schema migrations between processes sharing the database;
    // called inside a write transaction.
    virtual void lockForMigration(Tx& tx) = 0;
    virtual std::string kind() const = 0;  // "sqlite" or "postgres"
    virtual WriteStats writeStats() const = 0;
};

// SQLite file in WAL mode; created when missing. `synchronous` is "NORMAL" or "FULL".
// Past `walPauseFrames` WAL pages, writers are held back once for a checkpoint.
std::unique_ptr<Database> openSqlite(const std::string& path, const std::string& synchronous = "NORMAL",
                                     int readers = 8, int walPauseFrames = 524288);
// PostgreSQL by libpq connection string; `schema` (optional) is created when
// missing and put first on the search path of every connection.
std::unique_ptr<Database> openPostgres(const std::string& url, const std::string& schema = "", int connections = 8);

}  // namespace eb::storage
