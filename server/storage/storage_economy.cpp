// Coins: the ledger, the balance mirrored into the record's "Coins" and the
// "PlayerScore" statistic, the new-account grant and withdrawal requests.
//
// Every change locks the player's row first (an update that changes
// nothing), so two changes of one player never interleave on PostgreSQL;
// SQLite has a single writer anyway.
#include <charconv>
#include <chrono>
#include <map>

#include "server/storage/ledger_rows.h"
#include "server/storage/storage.h"

namespace eb::storage {
namespace {
const char* kGrantKey = "new_account";

// A balance as the record holds it; a value that is not a whole number
// (written by an old client) counts as 0.
long long parseBalance(const std::string& s) {
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0) return 0;
    return v;
}
}  // namespace

namespace ledger {

bool lockPlayer(Tx& tx, const std::string& playerId) {
    return tx.exec("UPDATE players SET created_at = created_at WHERE id = $1", {playerId}) > 0;
}

long long balanceOf(Tx& tx, const std::string& playerId) {
    auto rows = tx.query("SELECT data_value FROM player_data WHERE player_id = $1 AND data_key = 'Coins'", {playerId});
    return rows.empty() ? 0 : parseBalance(rows[0].text(0));
}

void writeBalance(Tx& tx, const std::string& playerId, long long balance, long long nowMicros) {
    tx.send("INSERT INTO player_data (player_id, data_key, data_value, is_public) VALUES ($1, 'Coins', $2, 1)"
            " ON CONFLICT (player_id, data_key) DO UPDATE SET data_value = excluded.data_value, is_public = 1",
            {playerId, std::to_string(balance)});
    writeScore(tx, playerId, balance, nowMicros);
}

void writeScore(Tx& tx, const std::string& playerId, long long balance, long long nowMicros) {
    tx.send("INSERT INTO statistics (player_id, name, value, updated_at) VALUES ($1, 'PlayerScore', $2, $3)"
            " ON CONFLICT (player_id, name) DO UPDATE SET value = excluded.value,"
            " updated_at = CASE WHEN statistics.value = excluded.value THEN statistics.updated_at"
            " ELSE excluded.updated_at END",
            {playerId, balance, nowMicros});
}

std::optional<Earlier> earlierChange(Tx& tx, const std::string& playerId, const std::string& key) {
    auto rows = tx.query("SELECT amount, reason, balance_after FROM coin_ledger WHERE player_id = $1 AND"
                         " idempotency_key = $2",
                         {playerId, key});
    if (rows.empty()) return std::nullopt;
    return Earlier{rows[0].integer(0), rows[0].text(1), rows[0].integer(2)};
}

void addLedgerRow(Tx& tx, const std::string& playerId, const std::string& key, long long amount,
                  const std::string& reason, long long balanceAfter, long long now) {
    tx.send("INSERT INTO coin_ledger (player_id, idempotency_key, amount, reason, balance_after, created_at)"
            " VALUES ($1, $2, $3, $4, $5, $6)",
            {playerId, key, amount, reason, balanceAfter, now});
}

}  // namespace ledger
using namespace ledger;

void Storage::writeGrant(Tx& tx, const std::string& playerId, long long now, bool fresh) {
    if (!grant_) return;
    long long micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (fresh) {
        // The record is empty: its first keys and the balance go in one insert.
        std::map<std::string, std::string> record(grant_->record.begin(), grant_->record.end());
        auto coins = record.find("Coins");
        const long long balance = (coins == record.end() ? 0 : parseBalance(coins->second)) + grant_->coins;
        record["Coins"] = std::to_string(balance);
        std::string sql = "INSERT INTO player_data (player_id, data_key, data_value, is_public) VALUES ";
        std::vector<Value> params{playerId};
        for (auto& [key, value] : record) {
            if (params.size() > 1) sql += ", ";
            sql += "($1, $" + std::to_string(params.size() + 1) + ", $" + std::to_string(params.size() + 2) + ", 1)";
            params.emplace_back(key);
            params.emplace_back(std::move(value));
        }
        tx.send(sql, params);
        addLedgerRow(tx, playerId, kGrantKey, grant_->coins, kGrantKey, balance, now);
        writeScore(tx, playerId, balance, micros);
        return;
    }
    for (const auto& [key, value] : grant_->record)
        tx.send("INSERT INTO player_data (player_id, data_key, data_value, is_public) VALUES ($1, $2, $3, 1)"
                " ON CONFLICT (player_id, data_key) DO NOTHING",
                {playerId, key, value});
    const long long balance = balanceOf(tx, playerId) + grant_->coins;
    addLedgerRow(tx, playerId, kGrantKey, grant_->coins, kGrantKey, balance, now);
    writeBalance(tx, playerId, balance, micros);
}

CoinOutcome Storage::grantNewAccount(const std::string& playerId, long long now, long long /*nowMicros*/) {
    CoinOutcome out;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        if (!lockPlayer(tx, playerId)) {
            out.result = CoinResult::NoPlayer;
            return;
        }
        if (auto e = earlierChange(tx, playerId, kGrantKey)) {
            out = {CoinResult::Repeated, balanceOf(tx, playerId)};
            return;
        }
        writeGrant(tx, playerId, now, false);
        out = {CoinResult::Applied, balanceOf(tx, playerId)};
    });
    return out;
}

CoinOutcome Storage::applyCoins(const CoinChange& c) {
    CoinOutcome out;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        if (!lockPlayer(tx, c.playerId)) {
            out.result = CoinResult::NoPlayer;
            return;
        }
        long long balance = balanceOf(tx, c.playerId);
        if (auto e = earlierChange(tx, c.playerId, c.key)) {
            // The same request again: answered with today's balance. The same
            // key for another change is the caller's mistake.
            out = {e->amount == c.amount && e->reason == c.reason ? CoinResult::Repeated : CoinResult::KeyReused,
                   balance};
            return;
        }
        if (balance + c.amount < 0) {
            out = {CoinResult::Overdraw, balance};
            return;
        }
        balance += c.amount;
        addLedgerRow(tx, c.playerId, c.key, c.amount, c.reason, balance, c.now);
        writeBalance(tx, c.playerId, balance, c.nowMicros);
        out = {CoinResult::Applied, balance};
    });
    return out;
}

long long Storage::coinBalance(const std::string& playerId) {
    long long balance = 0;
    db_->transaction(TxMode::Read, [&](Tx& tx) { balance = balanceOf(tx, playerId); });
    return balance;
}

bool Storage::hasCoinChange(const std::string& playerId, const std::string& key) {
    bool found = false;
    db_->transaction(TxMode::Read, [&](Tx& tx) { found = earlierChange(tx, playerId, key).has_value(); });
    return found;
}

CoinOutcome Storage::requestWithdrawal(const Withdrawal& w, long long minBalance, const Mail& mail) {
    CoinOutcome out;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        if (!lockPlayer(tx, w.playerId)) {
            out.result = CoinResult::NoPlayer;
            return;
        }
        long long balance = balanceOf(tx, w.playerId);
        auto earlier = tx.query("SELECT amount FROM withdrawals WHERE player_id = $1 AND idempotency_key = $2",
                                {w.playerId, w.key});
        if (!earlier.empty()) {
            out = {earlier[0].integer(0) == w.amount ? CoinResult::Repeated : CoinResult::KeyReused, balance};
            return;
        }
        if (balance < minBalance) {
            out = {CoinResult::LowBalance, balance};
            return;
        }
        if (w.amount > balance) {
            out = {CoinResult::Overdraw, balance};
            return;
        }
        balance -= w.amount;
        addLedgerRow(tx, w.playerId, "withdrawal:" + w.key, -w.amount, "withdrawal", balance, w.now);
        writeBalance(tx, w.playerId, balance, w.nowMicros);
        tx.send("INSERT INTO withdrawals (player_id, idempotency_key, amount, name, email, phone, created_at)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7)",
                {w.playerId, w.key, w.amount, w.name, w.email, w.phone, w.now});
        tx.send("INSERT INTO mail_outbox (id, recipient, subject, body, attempts, next_attempt_at, expires_at)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7)",
                {mail.id, mail.recipient, mail.subject, mail.body, (long long)mail.attempts, mail.nextAttemptAt,
                 mail.expiresAt});
        out = {CoinResult::Applied, balance};
    });
    return out;
}

std::optional<std::string> Storage::takeSession(const std::string& ticketHash, long long now) {
    std::optional<std::string> out;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        auto rows = tx.query("DELETE FROM sessions WHERE ticket_hash = $1 RETURNING player_id, expires_at",
                             {ticketHash});
        if (!rows.empty() && rows[0].integer(1) > now) out = rows[0].text(0);
    });
    return out;
}

}  // namespace eb::storage
