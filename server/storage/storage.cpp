/*
 * Keeps accounts, sessions, player records, statistics, friendships, recovery tokens and outgoing
 * mail in SQL tables, on either Postgres or SQLite. open picks the backend and the constructor
 * migrates its schema, so the tables are in place before any other call. Each operation then runs
 * SQL inside a lambda given to db_->transaction and carries its answer out through a captured
 * local. Inside a lambda, query reads rows, exec is used where the count of changed rows matters,
 * and send where no result is needed. No clock is read here: callers pass the time, and a row with
 * an expiry counts as live only while expires_at is greater than it.
 */
#include "server/storage/storage.h"

#include <algorithm>
#include <charconv>

#include "server/storage/migrations.h"

namespace eb::storage {

// The reference points into this row's own cell, so it must not outlive the row. A NULL throws
// DatabaseError, while an index past the last column throws std::out_of_range from at(). Columns
// that may be NULL are read with optText instead.
const std::string& Row::text(size_t i) const {
    const auto& c = cells.at(i);
    if (!c) throw DatabaseError("unexpected NULL in column " + std::to_string(i));
    return *c;
}

// The whole cell must be one decimal number. "12a" parses as 12 but leaves p before the end, so it
// throws, as do an empty string and a number too large for long long.
long long Row::integer(size_t i) const {
    const std::string& s = text(i);
    long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) throw DatabaseError("not an integer: " + s);
    return v;
}

// Only the letters A to Z change, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched. "BoB" becomes "bob", but names differing only in the case of an accented
// letter keep different keys. The result is stored as display_name_key, so changing this rule
// would no longer match rows already written.
std::string asciiLower(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// db_ is set before the body runs, so migrate works on the stored connection. If it throws, no
// Storage object comes into being.
Storage::Storage(std::unique_ptr<Database> db) : db_(std::move(db)) { schemaVersion_ = migrate(*db_); }

std::unique_ptr<Storage> Storage::open(const StorageSettings& s) {
    // A Postgres URL takes precedence: when one is set, the SQLite path and synchronous setting
    // are ignored.
    if (!s.postgresUrl.empty())
        return std::make_unique<Storage>(openPostgres(s.postgresUrl, s.postgresSchema, s.connections));
    return std::make_unique<Storage>(openSqlite(s.sqlitePath, s.sqliteSynchronous, s.connections));
}

// ---- accounts -------------------------------------------------------------

std::optional<Credential> Storage::findCredential(const std::string& kind, const std::string& subject) {
    std::optional<Credential> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query("SELECT player_id, secret FROM credentials WHERE kind = $1 AND subject = $2",
                             {kind, subject});
        // A credential stored without a secret has NULL there and comes back with an empty string.
        // An unknown credential gives nullopt instead, so the two cases stay apart.
        if (!rows.empty()) out = Credential{rows[0].text(0), rows[0].optText(1).value_or("")};
    });
    return out;
}

// Writes the player, the credential, the grant and, if given, a first session in one transaction,
// so a failure in any of them leaves no partial account. Only after a constraint failure does a
// second, read-only transaction find out which value was taken.
CreateResult Storage::createPlayer(const std::string& playerId, const std::string& kind, const std::string& subject,
                                   const std::string& secret, const std::string& displayName, long long now,
                                   const NewSession* firstSession) {
    // An account without a name stores NULL in both columns rather than an empty string. UNIQUE
    // does not treat NULLs as equal, so any number of unnamed players can exist side by side.
    Value name = displayName.empty() ? Value(nullptr) : Value(displayName);
    Value nameKey = displayName.empty() ? Value(nullptr) : Value(asciiLower(displayName));
    try {
        // Nothing is asked before: a taken id, credential or display name
        // fails its insert, and the whole account with it; what was taken is
        // looked up afterwards. So the account is one round trip.
        db_->transaction(TxMode::Write, [&](Tx& tx) {
            tx.send("INSERT INTO players (id, created_at, display_name, display_name_key) VALUES ($1, $2, $3, $4)",
                    {playerId, now, name, nameKey});
            tx.send("INSERT INTO credentials (kind, subject, player_id, secret) VALUES ($1, $2, $3, $4)",
                    {kind, subject, playerId, secret.empty() ? Value(nullptr) : Value(secret)});
            // The grant is written through the same tx, so it is committed or rolled back together
            // with the account.
            writeGrant(tx, playerId, now, true);
            if (firstSession)
                tx.send("INSERT INTO sessions (ticket_hash, player_id, expires_at) VALUES ($1, $2, $3)",
                        {firstSession->ticketHash, playerId, firstSession->expiresAt});
        });
        return CreateResult::Created;
    } catch (const DatabaseError& e) {
        // Only a violated constraint can mean that something was taken. Other database errors go
        // on to the caller.
        if (!e.constraint) throw;
    }
    Row taken;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        // Three scalar subqueries always make exactly one row, so at(0) holds even when nothing
        // matches. With a NULL nameKey the comparison is never true and the second count is 0, so
        // an unnamed account cannot be answered with DisplayNameTaken.
        taken = tx.query("SELECT (SELECT COUNT(*) FROM credentials WHERE kind = $1 AND subject = $2),"
                         " (SELECT COUNT(*) FROM players WHERE display_name_key = $3),"
                         " (SELECT COUNT(*) FROM players WHERE id = $4)",
                         {kind, subject, nameKey, playerId})
                    .at(0);
    });
    // A taken credential is answered before a taken name. When neither is
    // taken any more (the other account failed meanwhile), drawing another
    // id and trying again is the answer too.
    if (taken.integer(0) > 0) return CreateResult::CredentialTaken;
    if (taken.integer(1) > 0) return CreateResult::DisplayNameTaken;
    return CreateResult::IdTaken;
}

// Replaces the secret of an existing credential and never creates one. False means that the player
// has no credential of this kind.
bool Storage::setSecret(const std::string& playerId, const std::string& kind, const std::string& secret) {
    long long n = 0;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        n = tx.exec("UPDATE credentials SET secret = $3 WHERE player_id = $1 AND kind = $2", {playerId, kind, secret});
    });
    return n > 0;
}

// Goes the opposite way to findCredential: from the player and kind to the subject.
std::optional<std::string> Storage::credentialSubject(const std::string& playerId, const std::string& kind) {
    std::optional<std::string> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query("SELECT subject FROM credentials WHERE player_id = $1 AND kind = $2", {playerId, kind});
        if (!rows.empty()) out = rows[0].text(0);
    });
    return out;
}

// ---- sessions -------------------------------------------------------------

void Storage::addSession(const std::string& ticketHash, const std::string& playerId, long long expiresAt) {
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        tx.send("INSERT INTO sessions (ticket_hash, player_id, expires_at) VALUES ($1, $2, $3)",
                {ticketHash, playerId, expiresAt});
    });
}

// Finds the player and stores the session in one statement. An unknown credential selects no row,
// so nothing is inserted, RETURNING yields nothing and the caller gets nullopt. The secret plays
// no part here; a caller that has to compare it reads it with findCredential.
std::optional<std::string> Storage::startSession(const std::string& kind, const std::string& subject,
                                                 const std::string& ticketHash, long long expiresAt) {
    std::optional<std::string> out;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        auto rows = tx.finish("INSERT INTO sessions (ticket_hash, player_id, expires_at)"
                              " SELECT $1, player_id, $2 FROM credentials WHERE kind = $3 AND subject = $4"
                              " RETURNING player_id",
                              {ticketHash, expiresAt, kind, subject});
        if (!rows.empty()) out = rows[0].text(0);
    });
    return out;
}

// A session is live strictly before its expiry: with expires_at 1000 it is found at 999 but not at
// 1000. An expired row that is still stored therefore gives nullopt, just like an unknown hash.
std::optional<Storage::Session> Storage::session(const std::string& ticketHash, long long now) {
    std::optional<Session> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query("SELECT player_id, expires_at FROM sessions WHERE ticket_hash = $1 AND expires_at > $2",
                             {ticketHash, now});
        if (!rows.empty()) out = Session{rows[0].text(0), rows[0].integer(1)};
    });
    return out;
}

void Storage::removeSessionsOf(const std::string& playerId) {
    db_->transaction(TxMode::Write, [&](Tx& tx) { tx.send("DELETE FROM sessions WHERE player_id = $1", {playerId}); });
}

// Uses the exact opposite of the test in session(), so it removes no row that session() would
// still accept at the same time. Returns how many rows went.
long long Storage::removeExpiredSessions(long long now) {
    long long n = 0;
    db_->transaction(TxMode::Write, [&](Tx& tx) { n = tx.exec("DELETE FROM sessions WHERE expires_at <= $1", {now}); });
    return n;
}

// ---- players --------------------------------------------------------------

namespace {
// The avatar conditions belong in the ON clause: in a WHERE they would drop players without a
// public avatar, who now get a NULL data_value. A player has at most one row per data_key, so the
// join does not multiply players.
const char* kProfileSelect =
    "SELECT p.id, p.display_name, p.created_at, d.data_value FROM players p"
    " LEFT JOIN player_data d ON d.player_id = p.id AND d.data_key = 'PlayerAvatarUrl' AND d.is_public = 1";

// Reads columns by their position in kProfileSelect, so both must change together. The avatar is
// column 3 but comes before created_at, column 2, in Profile. A missing name or avatar becomes an
// empty string.
Profile toProfile(const Row& r) {
    return Profile{r.text(0), r.optText(1).value_or(""), r.optText(3).value_or(""), r.integer(2)};
}
}  // namespace

bool Storage::playerExists(const std::string& playerId) {
    bool found = false;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        found = !tx.query("SELECT 1 FROM players WHERE id = $1", {playerId}).empty();
    });
    return found;
}

std::optional<Profile> Storage::profile(const std::string& playerId) {
    std::optional<Profile> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query(std::string(kProfileSelect) + " WHERE p.id = $1", {playerId});
        if (!rows.empty()) out = toProfile(rows[0]);
    });
    return out;
}

// Compares lowercased keys, so "BOB" finds "Bob". Players created without a name have a NULL key
// and match no search, not even one for an empty name.
std::optional<Profile> Storage::profileByDisplayName(const std::string& displayName) {
    std::optional<Profile> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query(std::string(kProfileSelect) + " WHERE p.display_name_key = $1", {asciiLower(displayName)});
        if (!rows.empty()) out = toProfile(rows[0]);
    });
    return out;
}

NameResult Storage::setDisplayName(const std::string& playerId, const std::string& displayName) {
    NameResult result = NameResult::Ok;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        std::string key = asciiLower(displayName);
        auto owner = tx.query("SELECT id FROM players WHERE display_name_key = $1", {key});
        // A player may own the key already: changing "bob" to "Bob" keeps the key and is allowed.
        // This test comes before the one for the player's existence, so an unknown player asking
        // for a used name gets Taken, not NoPlayer.
        if (!owner.empty() && owner[0].text(0) != playerId) {
            result = NameResult::Taken;
            return;
        }
        if (!tx.query("SELECT 1 FROM players WHERE id = $1", {playerId}).empty()) {
            // A concurrent writer of the same name makes the update fail its
            // UNIQUE check; the caller sees that as a storage error, not as Ok.
            tx.send("UPDATE players SET display_name = $2, display_name_key = $3 WHERE id = $1",
                    {playerId, displayName, key});
        } else {
            result = NameResult::NoPlayer;
        }
    });
    return result;
}

// ---- records --------------------------------------------------------------

std::vector<DataEntry> Storage::data(const std::string& playerId, const std::vector<std::string>& keys,
                                     bool publicOnly) {
    // One query for the whole record (at most a few hundred small rows),
    // filtered here: cheaper than one round trip per asked key.
    std::vector<DataEntry> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        // is_public holds 0 or 1, so one comparison serves both modes: >= 1 lets through public
        // entries only, >= 0 lets through both kinds.
        auto rows = tx.query("SELECT data_key, data_value, is_public FROM player_data WHERE player_id = $1"
                             " AND is_public >= $2 ORDER BY data_key",
                             {playerId, publicOnly ? 1LL : 0LL});
        for (const auto& r : rows) {
            // An empty key list means no filter. Asked keys that do not exist are simply absent
            // from the result, which follows data_key order and not the order of the request.
            if (!keys.empty() && std::find(keys.begin(), keys.end(), r.text(0)) == keys.end()) continue;
            out.push_back(DataEntry{r.text(0), r.text(1), r.integer(2) != 0});
        }
    });
    return out;
}

DataResult Storage::updateData(const std::string& playerId, const std::vector<DataChange>& changes, bool isPublic,
                               int maxKeys) {
    // Thrown to leave the transaction lambda and undo its writes. Being a type of its own, it
    // cannot be confused with a database error, which passes through the catch below.
    struct RecordFull {};
    // The server's own keys (coins and goods) do not take the player's room.
    const char* kCountKeys = "SELECT COUNT(*) FROM player_data WHERE player_id = $1 AND data_key NOT IN"
                             " ('Coins', 'Cues', 'Chats', 'UsedCue', 'PlayerScore')";
    DataResult result = DataResult::Ok;
    // Only a single write takes this path; a single deletion, which has no value, goes through the
    // general one below.
    if (changes.size() == 1 && changes[0].value) {
        // One key: one statement, which writes it only when the player
        // exists and the key is there already or has room.
        bool written = false;
        db_->transaction(TxMode::Write, [&](Tx& tx) {
            // With maxKeys 10 and 10 counted keys, an existing key is still overwritten but a new
            // one is refused; with 9 counted, a new key is accepted and becomes the tenth.
            // RETURNING gives a row for an insert and for an update alike, so an empty result
            // means that nothing was written.
            written = !tx.finish(std::string("INSERT INTO player_data (player_id, data_key, data_value, is_public)"
                                             " SELECT $1, $2, $3, CAST($4 AS INTEGER)"
                                             " WHERE EXISTS (SELECT 1 FROM players WHERE id = $1) AND (EXISTS"
                                             " (SELECT 1 FROM player_data WHERE player_id = $1 AND data_key = $2)"
                                             " OR (") +
                                     kCountKeys +
                                     ") < $5)"
                                     " ON CONFLICT (player_id, data_key) DO UPDATE SET"
                                     " data_value = excluded.data_value, is_public = excluded.is_public"
                                     " RETURNING 1",
                                 {playerId, changes[0].key, *changes[0].value, isPublic ? 1LL : 0LL,
                                  static_cast<long long>(maxKeys)})
                          .empty();
        });
        // An empty result has two possible causes, a missing player or a full record, so a second
        // lookup tells them apart. It runs only after a refusal.
        return written ? DataResult::Ok : playerExists(playerId) ? DataResult::TooManyKeys : DataResult::NoPlayer;
    }
    try {
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        auto before = tx.peek(std::string("SELECT (SELECT COUNT(*) FROM players WHERE id = $1), (") + kCountKeys + ")",
                              {playerId});
        if (before.at(0).integer(0) == 0) {
            result = DataResult::NoPlayer;
            return;
        }
        // Counts every write, even one that overwrites an existing key, so it is an upper bound on
        // new keys. With a limit of 10, 9 counted keys and 2 writes, 9 + 2 = 11 forces a recount:
        // if one key existed already the recount gives 10 and the write stands, if both were new
        // it gives 11 and is undone.
        long long added = 0;
        // Changes apply in list order, so for a key named twice the last change decides.
        for (const auto& c : changes) {
            if (c.value) {
                ++added;
                tx.send("INSERT INTO player_data (player_id, data_key, data_value, is_public) VALUES ($1, $2, $3, $4)"
                        " ON CONFLICT (player_id, data_key) DO UPDATE SET data_value = excluded.data_value,"
                        " is_public = excluded.is_public",
                        {playerId, c.key, *c.value, isPublic ? 1LL : 0LL});
            } else {
                tx.send("DELETE FROM player_data WHERE player_id = $1 AND data_key = $2", {playerId, c.key});
            }
        }
        // Within the limit even if every key were new: the changes go out
        // with the commit. Otherwise the keys are counted again, after the
        // changes and in the same transaction.
        if (before.at(0).integer(1) + added <= maxKeys) return;
        if (tx.query(kCountKeys, {playerId}).at(0).integer(0) > maxKeys) throw RecordFull{};  // rolls the whole write back
    });
    } catch (const RecordFull&) {
        result = DataResult::TooManyKeys;
    }
    return result;
}

// ---- statistics -----------------------------------------------------------

void Storage::updateStatistics(const std::string& playerId, const std::vector<StatisticValue>& values,
                               long long nowMicros) {
    // updated_at moves only when the value changes, because leaderboard uses it to break ties. A
    // score of 50 set at time 100 and sent again at 200 keeps 100 and its place among equals;
    // sending 60 at 200 stores 200.
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        for (const auto& v : values)
            tx.send("INSERT INTO statistics (player_id, name, value, updated_at) VALUES ($1, $2, $3, $4)"
                    " ON CONFLICT (player_id, name) DO UPDATE SET value = excluded.value,"
                    " updated_at = CASE WHEN statistics.value = excluded.value THEN statistics.updated_at"
                    " ELSE excluded.updated_at END",
                    {playerId, v.name, v.value, nowMicros});
    });
}

// Among equal values the one reached first ranks higher, and player_id settles what is left. The
// order is thus total, so consecutive pages neither repeat nor skip a player while the data stays
// the same.
std::vector<LeaderboardEntry> Storage::leaderboard(const std::string& name, long long start, long long max) {
    std::vector<LeaderboardEntry> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query(
            "SELECT s.player_id, p.display_name, s.value FROM statistics s JOIN players p ON p.id = s.player_id"
            " WHERE s.name = $1 ORDER BY s.value DESC, s.updated_at ASC, s.player_id ASC LIMIT $2 OFFSET $3",
            {name, max, start});
        // Positions count from zero over the whole board, not the page: a page with start 20
        // begins at position 20. Equal values still get different positions.
        long long pos = start;
        for (const auto& r : rows) out.push_back(LeaderboardEntry{pos++, r.text(0), r.optText(1).value_or(""), r.integer(2)});
    });
    return out;
}

// ---- friends --------------------------------------------------------------

std::vector<FriendEntry> Storage::friends(const std::string& playerId) {
    // Friendship is stored per direction, so this lists those whom the player added, oldest first,
    // whether or not they added the player back.
    std::vector<FriendEntry> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query("SELECT f.friend_id, p.display_name FROM friends f JOIN players p ON p.id = f.friend_id"
                             " WHERE f.player_id = $1 ORDER BY f.created_at, f.friend_id",
                             {playerId});
        for (const auto& r : rows) out.push_back(FriendEntry{r.text(0), r.optText(1).value_or("")});
    });
    return out;
}

// Joins the table to itself with the two ids swapped, so a friend is listed only if the reverse
// row exists too. The order is that in which this player added them.
std::vector<std::string> Storage::mutualFriends(const std::string& playerId) {
    std::vector<std::string> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query("SELECT f.friend_id FROM friends f JOIN friends g"
                             " ON g.player_id = f.friend_id AND g.friend_id = f.player_id"
                             " WHERE f.player_id = $1 ORDER BY f.created_at, f.friend_id",
                             {playerId});
        for (const auto& r : rows) out.push_back(r.text(0));
    });
    return out;
}

// Adds one direction only; the reverse takes a second call with the ids swapped. The limit
// likewise applies to playerId's list alone.
FriendResult Storage::addFriend(const std::string& playerId, const std::string& friendId, long long now,
                                int maxFriends) {
    FriendResult result = FriendResult::Added;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        // Both ids must exist, which makes two rows. If playerId and friendId are the same, at
        // most one row matches, so adding oneself ends as NoPlayer.
        if (tx.query("SELECT COUNT(*) FROM players WHERE id = $1 OR id = $2", {playerId, friendId}).at(0).integer(0) <
            2) {
            result = FriendResult::NoPlayer;
            return;
        }
        // Asked before the limit, so that an existing friend is answered with Already even when
        // the list is full.
        if (!tx.query("SELECT 1 FROM friends WHERE player_id = $1 AND friend_id = $2", {playerId, friendId}).empty()) {
            result = FriendResult::Already;
            return;
        }
        if (tx.query("SELECT COUNT(*) FROM friends WHERE player_id = $1", {playerId}).at(0).integer(0) >= maxFriends) {
            result = FriendResult::Full;
            return;
        }
        // A row that appeared since the check above makes the insert change nothing. The count of
        // 0 then turns into Already instead of a constraint error.
        if (tx.exec("INSERT INTO friends (player_id, friend_id, created_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                    {playerId, friendId, now}) == 0)
            result = FriendResult::Already;
    });
    return result;
}

bool Storage::removeFriend(const std::string& playerId, const std::string& friendId) {
    long long n = 0;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        n = tx.exec("DELETE FROM friends WHERE player_id = $1 AND friend_id = $2", {playerId, friendId});
    });
    return n > 0;
}

// ---- friend requests ------------------------------------------------------

RequestResult Storage::addFriendRequest(const std::string& targetId, const std::string& requesterId, long long now,
                                        long long expiresAt, int maxPending) {
    RequestResult result = RequestResult::Added;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        // As in addFriend, equal ids match at most one row, so a request to oneself gives
        // NoPlayer.
        if (tx.query("SELECT COUNT(*) FROM players WHERE id = $1 OR id = $2", {targetId, requesterId}).at(0).integer(0) <
            2) {
            result = RequestResult::NoPlayer;
            return;
        }
        // Must come before the two checks below: otherwise expired requests would use up the
        // target's room, and an expired one from the same requester would pass as pending. The
        // deletion is kept even when the answer is Full.
        tx.send("DELETE FROM friend_requests WHERE target_id = $1 AND expires_at <= $2", {targetId, now});
        bool pending = !tx.query("SELECT 1 FROM friend_requests WHERE target_id = $1 AND requester_id = $2",
                                 {targetId, requesterId})
                            .empty();
        // A requester who is already pending adds no row, so renewing is allowed even when the
        // target has maxPending requests.
        if (!pending &&
            tx.query("SELECT COUNT(*) FROM friend_requests WHERE target_id = $1", {targetId}).at(0).integer(0) >=
                maxPending) {
            result = RequestResult::Full;
            return;
        }
        // Renewing moves only the expiry. created_at stays, so the request keeps its place in
        // friendRequests, and the caller gets Added as for a new one.
        tx.send("INSERT INTO friend_requests (target_id, requester_id, created_at, expires_at) VALUES ($1, $2, $3, $4)"
                " ON CONFLICT (target_id, requester_id) DO UPDATE SET expires_at = excluded.expires_at",
                {targetId, requesterId, now, expiresAt});
    });
    return result;
}

// Expired requests are filtered out here, so the result does not depend on when
// removeExpiredFriendRequests last ran.
std::vector<std::string> Storage::friendRequests(const std::string& targetId, long long now) {
    std::vector<std::string> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query("SELECT requester_id FROM friend_requests WHERE target_id = $1 AND expires_at > $2"
                             " ORDER BY created_at, requester_id",
                             {targetId, now});
        for (const auto& r : rows) out.push_back(r.text(0));
    });
    return out;
}

bool Storage::hasFriendRequest(const std::string& targetId, const std::string& requesterId, long long now) {
    bool found = false;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        found = !tx.query("SELECT 1 FROM friend_requests WHERE target_id = $1 AND requester_id = $2 AND expires_at > $3",
                          {targetId, requesterId, now})
                     .empty();
    });
    return found;
}

void Storage::removeFriendRequests(const std::string& targetId, const std::vector<std::string>& requesterIds) {
    // With nothing to remove, no transaction is opened.
    if (requesterIds.empty()) return;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        for (const auto& id : requesterIds)
            tx.send("DELETE FROM friend_requests WHERE target_id = $1 AND requester_id = $2", {targetId, id});
    });
}

long long Storage::removeExpiredFriendRequests(long long now) {
    long long n = 0;
    db_->transaction(TxMode::Write, [&](Tx& tx) { n = tx.exec("DELETE FROM friend_requests WHERE expires_at <= $1", {now}); });
    return n;
}

// ---- recovery -------------------------------------------------------------

void Storage::addRecoveryToken(const std::string& tokenHash, const std::string& playerId, long long expiresAt) {
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        // Old tokens are cleared while adding a new one. No current time is passed, so the cut-off
        // is taken from the new expiry: for expiresAt 1000000 it is 1000000 - 604800 = 395200. It
        // lies in the past only as long as tokens live for less than 604800 in the unit of
        // expiresAt.
        tx.send("DELETE FROM recovery_tokens WHERE expires_at <= $1", {expiresAt - 86400 * 7});
        tx.send("INSERT INTO recovery_tokens (token_hash, player_id, expires_at, used) VALUES ($1, $2, $3, 0)",
                {tokenHash, playerId, expiresAt});
    });
}

// Only looks and does not mark the token as used. A later consumeRecoveryToken can still fail, so
// its result is the one that decides.
bool Storage::recoveryTokenValid(const std::string& tokenHash, long long now) {
    bool ok = false;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        ok = !tx.query("SELECT 1 FROM recovery_tokens WHERE token_hash = $1 AND used = 0 AND expires_at > $2",
                       {tokenHash, now})
                  .empty();
    });
    return ok;
}

std::optional<std::string> Storage::consumeRecoveryToken(const std::string& tokenHash, long long now) {
    std::optional<std::string> out;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        // Testing used = 0 and setting it to 1 happen in one statement, so a token yields its
        // player once; a second call changes no row and returns nullopt. Unknown, used and expired
        // tokens all look the same to the caller.
        auto rows = tx.query("UPDATE recovery_tokens SET used = 1 WHERE token_hash = $1 AND used = 0 AND expires_at > $2"
                             " RETURNING player_id",
                             {tokenHash, now});
        if (!rows.empty()) out = rows[0].text(0);
    });
    return out;
}

// ---- mail outbox ----------------------------------------------------------

void Storage::enqueueMail(const Mail& m) {
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        tx.send("INSERT INTO mail_outbox (id, recipient, subject, body, attempts, next_attempt_at, expires_at)"
                " VALUES ($1, $2, $3, $4, $5, $6, $7)",
                {m.id, m.recipient, m.subject, m.body, (long long)m.attempts, m.nextAttemptAt, m.expiresAt});
    });
}

// Reading reserves nothing, so two senders may get the same mail. Each is to be claimed with
// claimMail, passing the nextAttemptAt returned here, and after the attempt either removed or
// rescheduled.
std::vector<Mail> Storage::dueMails(long long now, int limit) {
    std::vector<Mail> out;
    db_->transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query("SELECT id, recipient, subject, body, attempts, next_attempt_at, expires_at FROM mail_outbox"
                             " WHERE next_attempt_at <= $1 AND expires_at > $1 ORDER BY next_attempt_at LIMIT $2",
                             {now, (long long)limit});
        for (const auto& r : rows)
            out.push_back(Mail{r.text(0), r.text(1), r.text(2), r.text(3), int(r.integer(4)), r.integer(5), r.integer(6)});
    });
    return out;
}

// Claims a mail by moving next_attempt_at, but only if it still has the value the caller read. If
// two senders read 100 and both ask for a lease until 160, the first changes the row and the
// second finds 160 and gets false. leaseUntil must therefore differ from the expected value. A
// mail neither removed nor rescheduled becomes due again once the lease runs out.
bool Storage::claimMail(const std::string& id, long long expectedNextAttemptAt, long long leaseUntil) {
    long long n = 0;
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        n = tx.exec("UPDATE mail_outbox SET next_attempt_at = $3 WHERE id = $1 AND next_attempt_at = $2",
                    {id, expectedNextAttemptAt, leaseUntil});
    });
    return n == 1;
}

void Storage::removeMail(const std::string& id) {
    db_->transaction(TxMode::Write, [&](Tx& tx) { tx.send("DELETE FROM mail_outbox WHERE id = $1", {id}); });
}

// Stores attempts as given, so the caller passes the new total and not an increment. The new time
// replaces the one set by claimMail.
void Storage::rescheduleMail(const std::string& id, int attempts, long long nextAttemptAt) {
    db_->transaction(TxMode::Write, [&](Tx& tx) {
        tx.send("UPDATE mail_outbox SET attempts = $2, next_attempt_at = $3 WHERE id = $1",
                {id, (long long)attempts, nextAttemptAt});
    });
}

// Goes by expiry alone, so a mail under a running lease is deleted as well. A later removeMail or
// rescheduleMail for it then matches no row and changes nothing.
long long Storage::removeExpiredMails(long long now) {
    long long n = 0;
    db_->transaction(TxMode::Write, [&](Tx& tx) { n = tx.exec("DELETE FROM mail_outbox WHERE expires_at <= $1", {now}); });
    return n;
}

}  // namespace eb::storage
