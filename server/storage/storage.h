#pragma once
// The backend's storage: accounts, sessions, player records, statistics,
// friends, recovery tokens and the mail outbox. One implementation over the
// Database interface, so SQLite and PostgreSQL run the same statements.
// Thread-safe; every method is one transaction.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/storage/database.h"

namespace eb::storage {

struct StorageSettings {
    std::string postgresUrl;              // empty: SQLite
    std::string postgresSchema;           // optional schema on PostgreSQL
    std::string sqlitePath;               // used when postgresUrl is empty
    std::string sqliteSynchronous = "NORMAL";
    int connections = 8;
};

struct Credential {
    std::string playerId;
    std::string secret;  // password hash for e-mail credentials; empty otherwise
};

enum class CreateResult { Created, CredentialTaken, DisplayNameTaken, IdTaken };
enum class NameResult { Ok, Taken, NoPlayer };
enum class DataResult { Ok, TooManyKeys, NoPlayer };
enum class FriendResult { Added, Already, Full, NoPlayer };
enum class RequestResult { Added, Full, NoPlayer };

struct Profile {
    std::string playerId;
    std::string displayName;  // empty when never set
    std::string avatarUrl;    // public record key "PlayerAvatarUrl", when present
    long long createdAt = 0;
};

struct DataEntry {
    std::string key;
    std::string value;
    bool isPublic = false;
};

struct DataChange {
    std::string key;
    std::optional<std::string> value;  // nothing: remove the key
};

struct StatisticValue {
    std::string name;
    long long value = 0;
};

struct LeaderboardEntry {
    long long position = 0;  // zero-based
    std::string playerId;
    std::string displayName;
    long long value = 0;
};

struct FriendEntry {
    std::string playerId;
    std::string displayName;
};

struct Mail {
    std::string id;
    std::string recipient;
    std::string subject;
    std::string body;
    int attempts = 0;
    long long nextAttemptAt = 0;
    long long expiresAt = 0;
};

// What a new account is given: its coins and its first record keys.
struct NewAccountGrant {
    long long coins = 0;
    std::vector<std::pair<std::string, std::string>> record;  // public keys
};

struct CoinChange {
    std::string playerId;
    std::string key;     // idempotency key: a repeat with the same key is answered, not applied
    std::string reason;  // "new_account", "table_fee", ...
    long long amount = 0;
    long long now = 0;        // unix seconds
    long long nowMicros = 0;  // orders equal leaderboard values
};

enum class CoinResult { Applied, Repeated, Overdraw, LowBalance, KeyReused, NoPlayer, NotOwned };

struct CoinOutcome {
    CoinResult result = CoinResult::Applied;
    long long balance = 0;  // the balance after the change (or now, when refused)
};

struct GoodPurchase {
    std::string playerId;
    std::string listKey;  // the record key of the owned list: "Cues" or "Chats"
    int index = 0;
    long long price = 0;
    std::string reason;  // "cue" or "chat"
    long long now = 0;
    long long nowMicros = 0;
};

struct GoodOutcome {
    CoinResult result = CoinResult::Applied;  // Repeated: already owned; Overdraw: too few coins
    long long balance = 0;
    std::string owned;  // the owned list after the operation
};

struct Withdrawal {
    std::string playerId;
    std::string key;
    long long amount = 0;
    std::string name, email, phone;
    long long now = 0;
    long long nowMicros = 0;
};

class Storage {
public:
    explicit Storage(std::unique_ptr<Database> db);
    // Opens the database named by the settings and brings its schema up to date.
    static std::unique_ptr<Storage> open(const StorageSettings& settings);

    Database& database() { return *db_; }
    int schemaVersion() const { return schemaVersion_; }

    // Accounts. Display names are unique ignoring ASCII case. createPlayer
    // stores the account's first session in the same transaction when given.
    struct NewSession {
        std::string ticketHash;
        long long expiresAt = 0;
    };
    std::optional<Credential> findCredential(const std::string& kind, const std::string& subject);
    CreateResult createPlayer(const std::string& playerId, const std::string& kind, const std::string& subject,
                              const std::string& secret, const std::string& displayName, long long now,
                              const NewSession* firstSession = nullptr);
    bool setSecret(const std::string& playerId, const std::string& kind, const std::string& secret);
    std::optional<std::string> credentialSubject(const std::string& playerId, const std::string& kind);
    // Adds a sign-in identity to an existing account; false when it is taken or the account is missing.
    bool addCredential(const std::string& playerId, const std::string& kind, const std::string& subject);

    // Sessions (keyed by the hash of the ticket).
    void addSession(const std::string& ticketHash, const std::string& playerId, long long expiresAt);
    // Signs in by a credential that needs no secret (a custom id): stores a
    // session for its player and returns the player; nothing, and no
    // session, when there is no such credential.
    std::optional<std::string> startSession(const std::string& kind, const std::string& subject,
                                            const std::string& ticketHash, long long expiresAt);
    struct Session {
        std::string playerId;
        long long expiresAt = 0;
    };
    std::optional<Session> session(const std::string& ticketHash, long long now);
    void removeSessionsOf(const std::string& playerId);
    long long removeExpiredSessions(long long now);

    // Players.
    bool playerExists(const std::string& playerId);
    std::optional<Profile> profile(const std::string& playerId);
    std::optional<Profile> profileByDisplayName(const std::string& displayName);
    NameResult setDisplayName(const std::string& playerId, const std::string& displayName);

    // Player records.
    std::vector<DataEntry> data(const std::string& playerId, const std::vector<std::string>& keys, bool publicOnly);
    DataResult updateData(const std::string& playerId, const std::vector<DataChange>& changes, bool isPublic,
                          int maxKeys);

    // Statistics and leaderboards. `nowMicros` orders equal values.
    void updateStatistics(const std::string& playerId, const std::vector<StatisticValue>& values, long long nowMicros);
    std::vector<LeaderboardEntry> leaderboard(const std::string& name, long long start, long long max);

    // Friends (one direction: playerId lists friendId).
    std::vector<FriendEntry> friends(const std::string& playerId);
    // The players listed by playerId who also list playerId.
    std::vector<std::string> mutualFriends(const std::string& playerId);
    FriendResult addFriend(const std::string& playerId, const std::string& friendId, long long now, int maxFriends);
    bool removeFriend(const std::string& playerId, const std::string& friendId);

    // Friend requests: requester asks target. Adding one again refreshes it;
    // a target holds at most maxPending unexpired ones.
    RequestResult addFriendRequest(const std::string& targetId, const std::string& requesterId, long long now,
                                   long long expiresAt, int maxPending);
    // The requesters of the target's unexpired requests, oldest first.
    std::vector<std::string> friendRequests(const std::string& targetId, long long now);
    bool hasFriendRequest(const std::string& targetId, const std::string& requesterId, long long now);
    void removeFriendRequests(const std::string& targetId, const std::vector<std::string>& requesterIds);
    long long removeExpiredFriendRequests(long long now);

    // Account recovery: single-use tokens (stored hashed).
    void addRecoveryToken(const std::string& tokenHash, const std::string& playerId, long long expiresAt);
    bool recoveryTokenValid(const std::string& tokenHash, long long now);
    // Marks the token used and returns its player, when it is unused and unexpired.
    std::optional<std::string> consumeRecoveryToken(const std::string& tokenHash, long long now);

    // Mail outbox.
    void enqueueMail(const Mail& mail);
    std::vector<Mail> dueMails(long long now, int limit);
    // Takes a due mail for this node by moving its next attempt to leaseUntil;
    // false when another node took it first.
    bool claimMail(const std::string& id, long long expectedNextAttemptAt, long long leaseUntil);
    void removeMail(const std::string& id);
    void rescheduleMail(const std::string& id, int attempts, long long nextAttemptAt);
    long long removeExpiredMails(long long now);

    // ---- coins (storage_economy.cpp) ----
    // The record every new account starts with (createPlayer writes it in
    // the account's own transaction). Without one, accounts start empty.
    void setNewAccountGrant(const NewAccountGrant& grant) { grant_ = grant; }
    // One change of the balance, applied once per (player, key) together with
    // the record's "Coins" and the "PlayerScore" statistic; never below zero.
    CoinOutcome applyCoins(const CoinChange& change);
    // The new-account grant for an account that has not had it yet.
    CoinOutcome grantNewAccount(const std::string& playerId, long long now, long long nowMicros);
    long long coinBalance(const std::string& playerId);
    // Whether the player's ledger holds a change with this key.
    bool hasCoinChange(const std::string& playerId, const std::string& key);
    // Takes the amount off the balance, records the request and queues its
    // mail, all in one transaction; a repeated key changes nothing.
    CoinOutcome requestWithdrawal(const Withdrawal& w, long long minBalance, const Mail& mail);

    // ---- goods (storage_shop.cpp) ----
    // Buys good `index` of the owned list `listKey` ("Cues" or "Chats"):
    // takes the price and adds the index to the list in one transaction, or
    // does neither. An owned good is answered Repeated and costs nothing.
    GoodOutcome buyGood(const GoodPurchase& purchase);
    // Sets "UsedCue" to `value` when the player owns cue `index`; the
    // record's "Cues" (owned list) comes back in `owned`.
    GoodOutcome useCue(const std::string& playerId, int index, const std::string& value);

    // ---- single tickets (storage_economy.cpp): removes the session row of
    // the hash and returns its player when it had not expired.
    std::optional<std::string> takeSession(const std::string& ticketHash, long long now);

private:
    // fresh: the account was made in this transaction (its record is empty).
    void writeGrant(Tx& tx, const std::string& playerId, long long now, bool fresh);

    std::unique_ptr<Database> db_;
    int schemaVersion_ = 0;
    std::optional<NewAccountGrant> grant_;  // none: accounts start empty
};

// Lower-case ASCII copy (display-name keys, e-mail subjects).
std::string asciiLower(const std::string& s);

}  // namespace eb::storage
