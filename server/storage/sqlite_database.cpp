// SQLite driver: one writer connection behind a mutex (SQLite allows one
// writer at a time anyway) and a pool of reader connections, which WAL mode
// lets run beside the writer.
//
// Durability: the database runs in WAL mode with synchronous=NORMAL by
// default. A commit is appended to the WAL file with write() before the call
// returns, so it lives in the kernel's page cache and survives the server
// process being killed (kill -9) at any point; only a power loss or kernel
// crash can take the last commits back, and even then the file stays
// consistent. Deployments that must survive power loss set
// storage.sqlite_synchronous=FULL (an fsync per commit).
#include "server/storage/database.h"

#include <sqlite3.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace eb::storage {
namespace {

class Connection {
public:
    Connection(const std::string& path, bool reader, const std::string& synchronous) {
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw DatabaseError("cannot open " + path + ": " + msg);
        }
        sqlite3_busy_timeout(db_, 5000);
        run("PRAGMA journal_mode=WAL");
        run("PRAGMA synchronous=" + synchronous);
        run("PRAGMA foreign_keys=ON");
        if (reader) run("PRAGMA query_only=1");
    }
    ~Connection() {
        for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void run(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : "unknown error";
            sqlite3_free(err);
            throw DatabaseError("sqlite: " + msg, isConstraint());
        }
    }

    // Prepares (once per connection) and binds a statement.
    sqlite3_stmt* prepare(std::string_view sql, const std::vector<Value>& params) {
        std::string key(sql);
        auto it = statements_.find(key);
        sqlite3_stmt* stmt = nullptr;
        if (it == statements_.end()) {
            if (sqlite3_prepare_v3(db_, key.c_str(), int(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
                SQLITE_OK)
                throw DatabaseError(std::string("sqlite prepare: ") + sqlite3_errmsg(db_));
            statements_.emplace(std::move(key), stmt);
        } else {
            stmt = it->second;
        }
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (size_t i = 0; i < params.size(); ++i) {
            std::string name = "$" + std::to_string(i + 1);
            int index = sqlite3_bind_parameter_index(stmt, name.c_str());
            if (index == 0) continue;
            int rc = SQLITE_OK;
            if (std::holds_alternative<std::nullptr_t>(params[i]))
                rc = sqlite3_bind_null(stmt, index);
            else if (auto* n = std::get_if<long long>(&params[i]))
                rc = sqlite3_bind_int64(stmt, index, *n);
            else {
                const auto& s = std::get<std::string>(params[i]);
                rc = sqlite3_bind_text(stmt, index, s.data(), int(s.size()), SQLITE_TRANSIENT);
            }
            if (rc != SQLITE_OK) throw DatabaseError(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
        }
        return stmt;
    }

    Rows query(std::string_view sql, const std::vector<Value>& params) {
        sqlite3_stmt* stmt = prepare(sql, params);
        Rows rows;
        for (;;) {
            int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                bool constraint = isConstraint();
                std::string msg = sqlite3_errmsg(db_);
                sqlite3_reset(stmt);
                throw DatabaseError("sqlite: " + msg, constraint);
            }
            int n = sqlite3_column_count(stmt);
            Row row;
            row.cells.reserve(n);
            for (int c = 0; c < n; ++c) {
                if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
                    row.cells.emplace_back(std::nullopt);
                } else {
                    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                    row.cells.emplace_back(std::string(text, size_t(sqlite3_column_bytes(stmt, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(stmt);
        return rows;
    }

    long long exec(std::string_view sql, const std::vector<Value>& params) {
        query(sql, params);
        return sqlite3_changes64(db_);
    }

private:
    bool isConstraint() const { return (sqlite3_extended_errcode(db_) & 0xff) == SQLITE_CONSTRAINT; }

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

class SqliteTx : public Tx {
public:
    explicit SqliteTx(Connection& c) : c_(c) {}
    Rows query(std::string_view sql, const std::vector<Value>& params) override { return c_.query(sql, params); }
    long long exec(std::string_view sql, const std::vector<Value>& params) override { return c_.exec(sql, params); }

private:
    Connection& c_;
};

class SqliteDatabase : public Database {
public:
    SqliteDatabase(const std::string& path, const std::string& synchronous, int readers) {
        if (synchronous != "NORMAL" && synchronous != "FULL" && synchronous != "EXTRA")
            throw DatabaseError("storage.sqlite_synchronous must be NORMAL, FULL or EXTRA");
        writer_ = std::make_unique<Connection>(path, false, synchronous);
        for (int i = 0; i < std::max(1, readers); ++i) {
            readers_.push_back(std::make_unique<Connection>(path, true, synchronous));
            idle_.push_back(readers_.back().get());
        }
        spdlog::info("storage: SQLite at {} (WAL, synchronous={})", path, synchronous);
    }

    void transaction(TxMode mode, const std::function<void(Tx&)>& fn) override {
        if (mode == TxMode::Write) {
            std::lock_guard lock(writerMutex_);
            run(*writer_, "BEGIN IMMEDIATE", fn);
            return;
        }
        Connection* c = nullptr;
        {
            std::unique_lock lock(poolMutex_);
            poolCv_.wait(lock, [&] { return !idle_.empty(); });
            c = idle_.front();
            idle_.pop_front();
        }
        try {
            run(*c, "BEGIN", fn);
        } catch (...) {
            release(c);
            throw;
        }
        release(c);
    }

    void lockForMigration(Tx&) override {}  // BEGIN IMMEDIATE already holds the write lock
    std::string kind() const override { return "sqlite"; }

private:
    static void run(Connection& c, const char* begin, const std::function<void(Tx&)>& fn) {
        c.run(begin);
        try {
            SqliteTx tx(c);
            fn(tx);
            c.run("COMMIT");
        } catch (...) {
            try {
                c.run("ROLLBACK");
            } catch (const std::exception& e) {
                spdlog::warn("storage: rollback failed: {}", e.what());
            }
            throw;
        }
    }
    void release(Connection* c) {
        {
            std::lock_guard lock(poolMutex_);
            idle_.push_back(c);
        }
        poolCv_.notify_one();
    }

    std::mutex writerMutex_;
    std::unique_ptr<Connection> writer_;
    std::mutex poolMutex_;
    std::condition_variable poolCv_;
    std::vector<std::unique_ptr<Connection>> readers_;
    std::deque<Connection*> idle_;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& path, const std::string& synchronous, int readers) {
    return std::make_unique<SqliteDatabase>(path, synchronous, readers);
}

}  // namespace eb::storage
