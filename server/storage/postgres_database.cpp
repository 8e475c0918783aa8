// PostgreSQL driver over libpq: a fixed pool of connections, each with its
// own prepared statements and each in pipeline mode. A broken connection is
// replaced on its next use.
//
// Round trips: statements given to Tx::send wait in the transaction and
// leave together with the next statement whose answer is needed (or with the
// commit), in one write followed by one sync; so a transaction costs one
// round trip for each answer it waits for, plus one for its commit. A write
// transaction that waits for no answer after its first change is sent
// without BEGIN and COMMIT (its Tx::peek queries go before it, on their own):
// the statements before a sync form one implicit transaction, which commits
// at the sync (its answer comes only once the commit is durable) or, when one
// of them fails, is rolled back as a whole.
#include "server/storage/database.h"

#include <libpq-fe.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace eb::storage {
namespace {

// The statements that wait for the next round trip; past this many they are
// sent on their own.
constexpr size_t kMaxWaiting = 64;

std::string quoteIdentifier(const std::string& name) {
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            throw DatabaseError("storage.postgres_schema may hold only letters, digits and '_'");
    return "\"" + name + "\"";
}

// The connection cannot be trusted any more (lost, or out of step with the
// server): it is closed and opened again on its next use.
struct Broken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string trimmed(const char* message) {
    std::string s = message ? message : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

struct PgConnection {
    PGconn* conn = nullptr;
    std::unordered_map<std::string, std::string> prepared;  // sql -> statement name
    long long names = 0;

    ~PgConnection() { close(); }
    void close() {
        if (conn) PQfinish(conn);
        conn = nullptr;
        prepared.clear();
    }
    bool healthy() const { return conn && PQstatus(conn) == CONNECTION_OK; }
};

struct Statement {
    std::string sql;
    std::vector<Value> params;
};

class PgTx : public Tx {
public:
    PgTx(PgConnection& c, bool write) : c_(c), write_(write) {}

    Rows query(std::string_view sql, const std::vector<Value>& params) override { return rowsOf(answer(sql, params)); }
    static Rows rowsOf(const Result& r) {
        Rows rows;
        const int n = PQntuples(r.get()), fields = PQnfields(r.get());
        rows.reserve(size_t(n));
        for (int i = 0; i < n; ++i) {
            Row row;
            row.cells.reserve(size_t(fields));
            for (int f = 0; f < fields; ++f) {
                if (PQgetisnull(r.get(), i, f))
                    row.cells.emplace_back(std::nullopt);
                else
                    row.cells.emplace_back(std::string(PQgetvalue(r.get(), i, f), size_t(PQgetlength(r.get(), i, f))));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    long long exec(std::string_view sql, const std::vector<Value>& params) override {
        Result r = answer(sql, params);
        const char* n = PQcmdTuples(r.get());
        return n && *n ? std::atoll(n) : 0;
    }
    Rows peek(std::string_view sql, const std::vector<Value>& params) override {
        if (begun_ || !waiting_.empty()) return query(sql, params);
        waiting_.push_back(Statement{std::string(sql), params});
        return rowsOf(round(Ends::Implicitly));
    }
    Rows finish(std::string_view sql, const std::vector<Value>& params) override {
        waiting_.push_back(Statement{std::string(sql), params});
        Result r = round(begun_ ? Ends::Commit : Ends::Implicitly);
        finished_ = true;
        return rowsOf(r);
    }
    void send(std::string_view sql, const std::vector<Value>& params) override {
        if (finished_) throw std::logic_error("a statement after the transaction's last one");
        waiting_.push_back(Statement{std::string(sql), params});
        if (waiting_.size() >= kMaxWaiting) round(Ends::No);
    }

    // Sends what still waits, with COMMIT when the transaction was opened.
    void commit() {
        if (finished_) return;
        if (begun_)
            round(Ends::Commit);
        else if (!waiting_.empty())
            round(Ends::Implicitly);
    }
    // Ends the transaction after a failure, whatever state it was left in;
    // never throws (a connection that cannot be brought back is closed).
    void rollback() noexcept {
        waiting_.clear();
        if (outOfStep_ || !c_.healthy()) return;
        try {
            if (PQtransactionStatus(c_.conn) != PQTRANS_IDLE) {
                try {
                    round(Ends::Rollback);
                } catch (const DatabaseError&) {
                }
            }
            if (PQtransactionStatus(c_.conn) != PQTRANS_IDLE) c_.close();
        } catch (const std::exception& e) {
            spdlog::warn("storage: PostgreSQL connection closed after a failed rollback: {}", e.what());
            c_.close();
        }
    }

private:
    // Sends the waiting statements and this one, and returns this one's result.
    Result answer(std::string_view sql, const std::vector<Value>& params) {
        waiting_.push_back(Statement{std::string(sql), params});
        return round(Ends::No);
    }

    // How a round trip leaves the transaction: open (No), committed by the
    // sync that closes the implicit transaction, or ended by COMMIT or
    // ROLLBACK.
    enum class Ends { No, Implicitly, Commit, Rollback };

    // One round trip: BEGIN (the first time a write transaction goes on past
    // a round trip), the waiting statements, COMMIT or ROLLBACK when asked,
    // one sync; then every result up to the sync. Returns the result of the
    // last waiting statement; throws the first failure, once the connection
    // is back in step.
    Result round(Ends ends) {
        try {
            return exchange(ends);
        } catch (const Broken&) {
            outOfStep_ = true;  // nothing more is sent on this connection
            throw;
        }
    }
    Result exchange(Ends ends) {
        if (finished_) throw std::logic_error("a statement after the transaction's last one");
        if (!c_.healthy()) throw Broken("not connected");
        std::vector<Statement> batch;
        batch.reserve(waiting_.size() + 2);
        if (write_ && !begun_ && ends == Ends::No) {
            batch.push_back(Statement{"BEGIN", {}});
            begun_ = true;
        }
        for (auto& s : waiting_) batch.push_back(std::move(s));
        const size_t answered = batch.size();  // the last waiting statement's result is the answer
        waiting_.clear();
        if (ends == Ends::Commit) batch.push_back(Statement{"COMMIT", {}});
        if (ends == Ends::Rollback) batch.push_back(Statement{"ROLLBACK", {}});

        // What to expect back, in order: a prepare (with its sql) or a statement.
        struct Expected {
            const std::string* prepareOf = nullptr;
            bool answer = false;
        };
        std::vector<Expected> expected;
        expected.reserve(batch.size() * 2);
        std::vector<std::string> texts;
        std::vector<const char*> values;
        for (size_t n = 0; n < batch.size(); ++n) {
            const Statement& s = batch[n];
            auto it = c_.prepared.find(s.sql);
            if (it == c_.prepared.end()) {
                std::string name = "s" + std::to_string(c_.names++);
                if (!PQsendPrepare(c_.conn, name.c_str(), s.sql.c_str(), 0, nullptr))
                    throw Broken(trimmed(PQerrorMessage(c_.conn)));
                it = c_.prepared.emplace(s.sql, std::move(name)).first;
                expected.push_back(Expected{&it->first});
            }
            texts.assign(s.params.size(), std::string());
            values.assign(s.params.size(), nullptr);
            for (size_t i = 0; i < s.params.size(); ++i) {
                if (auto* number = std::get_if<long long>(&s.params[i])) {
                    texts[i] = std::to_string(*number);
                    values[i] = texts[i].c_str();
                } else if (auto* t = std::get_if<std::string>(&s.params[i])) {
                    values[i] = t->c_str();
                }
            }
            if (!PQsendQueryPrepared(c_.conn, it->second.c_str(), int(values.size()), values.data(), nullptr, nullptr,
                                     0))
                throw Broken(trimmed(PQerrorMessage(c_.conn)));
            expected.push_back(Expected{nullptr, n + 1 == answered});
        }
        if (!PQpipelineSync(c_.conn)) throw Broken(trimmed(PQerrorMessage(c_.conn)));

        Result result;
        std::string error;
        bool constraint = false;
        for (const auto& e : expected) {
            Result r(PQgetResult(c_.conn));
            if (!r) throw Broken(trimmed(PQerrorMessage(c_.conn)));
            const ExecStatusType status = PQresultStatus(r.get());
            const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
            if (!ok && status != PGRES_PIPELINE_ABORTED) {
                if (!c_.healthy()) throw Broken(trimmed(PQresultErrorMessage(r.get())));
                if (error.empty()) {
                    error = trimmed(PQresultErrorMessage(r.get()));
                    if (error.empty()) error = PQresStatus(status);
                    const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
                    constraint = state && std::string_view(state) == "23505";  // unique_violation
                }
            }
            // A statement whose prepare did not run is prepared again next time.
            if (e.prepareOf && !ok) c_.prepared.erase(*e.prepareOf);
            if (e.answer) result = std::move(r);
            // Each statement's results end with a null.
            while (Result more{PQgetResult(c_.conn)}) {
                if (PQresultStatus(more.get()) == PGRES_PIPELINE_SYNC) throw Broken("out of step with the server");
            }
        }
        Result sync(PQgetResult(c_.conn));
        if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC)
            throw Broken(sync ? trimmed(PQresultErrorMessage(sync.get())) : trimmed(PQerrorMessage(c_.conn)));
        if (!error.empty()) throw DatabaseError("postgres: " + error, constraint);
        return result;
    }

    PgConnection& c_;
    const bool write_;
    bool begun_ = false;
    bool outOfStep_ = false;
    bool finished_ = false;  // Tx::finish has committed
    std::vector<Statement> waiting_;
};

class PostgresDatabase : public Database {
public:
    PostgresDatabase(std::string url, std::string schema, int connections)
        : url_(std::move(url)), schema_(std::move(schema)) {
        if (!schema_.empty()) quoteIdentifier(schema_);
        for (int i = 0; i < std::max(1, connections); ++i) {
            pool_.push_back(std::make_unique<PgConnection>());
            connect(*pool_.back());
            idle_.push_back(pool_.back().get());
        }
        spdlog::info("storage: PostgreSQL ({} connections{})", pool_.size(),
                     schema_.empty() ? "" : ", schema " + schema_);
    }

    void transaction(TxMode mode, const std::function<void(Tx&)>& fn) override {
        PgConnection* c = acquire();
        struct Release {
            PostgresDatabase& db;
            PgConnection* c;
            ~Release() { db.release(c); }
        } release{*this, c};
        try {
            if (!c->healthy()) connect(*c);
            const bool write = mode == TxMode::Write;
            if (write) writes_.fetch_add(1, std::memory_order_relaxed);
            PgTx tx(*c, write);
            try {
                fn(tx);
                tx.commit();
            } catch (...) {
                tx.rollback();
                throw;
            }
            if (write) commits_.fetch_add(1, std::memory_order_relaxed);
        } catch (const Broken& e) {
            c->close();  // reconnect on next use
            throw DatabaseError(std::string("postgres connection lost: ") + e.what());
        }
    }

    void lockForMigration(Tx& tx) override { tx.query("SELECT pg_advisory_xact_lock(77231508)"); }
    std::string kind() const override { return "postgres"; }
    WriteStats writeStats() const override {
        const long long commits = commits_.load(std::memory_order_relaxed);
        return {writes_.load(std::memory_order_relaxed), commits, commits};
    }

private:
    static void ignoreNotice(void*, const PGresult*) {}

    // Runs a statement outside pipeline mode (connection set-up); returns its SQLSTATE on failure.
    static std::string setUp(PGconn* conn, const std::string& sql) {
        Result r(PQexec(conn, sql.c_str()));
        if (r && PQresultStatus(r.get()) == PGRES_COMMAND_OK) return "";
        const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
        return state ? state : "?";
    }

    void connect(PgConnection& c) {
        c.close();
        c.conn = PQconnectdb(url_.c_str());
        // The message of a failed connect may echo the URL with its password: keep it out.
        if (!c.conn || PQstatus(c.conn) != CONNECTION_OK) {
            c.close();
            throw DatabaseError("cannot connect to PostgreSQL: connection refused or failed");
        }
        PQsetNoticeReceiver(c.conn, &PostgresDatabase::ignoreNotice, nullptr);
        bool ok = true;
        if (!schema_.empty()) {
            // Two connections creating the same schema at once: it exists either way.
            std::string state = setUp(c.conn, "CREATE SCHEMA IF NOT EXISTS " + quoteIdentifier(schema_));
            ok = state.empty() || state == "23505" || state == "42P06";
            ok = ok && setUp(c.conn, "SET search_path TO " + quoteIdentifier(schema_)).empty();
        }
        if (!ok || !PQenterPipelineMode(c.conn)) {
            c.close();
            throw DatabaseError("cannot connect to PostgreSQL: setup failed");
        }
    }
    PgConnection* acquire() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return !idle_.empty(); });
        PgConnection* c = idle_.front();
        idle_.pop_front();
        return c;
    }
    void release(PgConnection* c) {
        {
            std::lock_guard lock(mutex_);
            idle_.push_back(c);
        }
        cv_.notify_one();
    }

    std::string url_;
    std::string schema_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<PgConnection>> pool_;
    std::deque<PgConnection*> idle_;
    std::atomic<long long> writes_{0};
    std::atomic<long long> commits_{0};
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& url, const std::string& schema, int connections) {
    return std::make_unique<PostgresDatabase>(url, schema, connections);
}

}  // namespace eb::storage
