// Storage against both drivers: schema migrations, accounts, records with
// permissions, statistics ordering, friends, recovery tokens and the outbox;
// SQLite's group commit and its durability when the process is killed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "server/storage/migrations.h"
#include "test_databases.h"

using namespace eb::storage;
using eb::testing::DatabaseTest;

namespace {

// Fixture for the tests that go through the public Storage calls. Each TEST_P on it runs once per
// driver named in INSTANTIATE_TEST_SUITE_P below, and SetUp opens st_ anew for each run, so a test
// may assume nothing about what another one wrote through it.
class StorageTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip in the base SetUp returns from that function alone; without this check the code
        // here would go on to open a database that the skipped run may not have.
        if (IsSkipped()) return;
        st_ = db_->open();
    }
    // Creates a player with a "custom" credential whose subject is "c-" plus the id; the session
    // test below logs in with "c-A" and relies on that form. The ASSERT leaves this helper only,
    // so a test carries on after a failure here.
    void player(const std::string& id, const std::string& name = "") {
        ASSERT_EQ(st_->createPlayer(id, "custom", "c-" + id, "", name, 1), CreateResult::Created);
    }
    std::unique_ptr<Storage> st_;
};

TEST_P(StorageTest, MigrationsRunOnceAndDataSurvivesReopen) {
    int version = st_->schemaVersion();
    // Compares with the last entry of the list, so migrations() has to be kept in ascending order
    // of version.
    EXPECT_EQ(version, migrations().back().version);
    player("P1", "Rook7");
    // The first handle is closed before the second open, so what is read afterwards can come from
    // the database alone and not from state held in memory.
    st_.reset();
    auto again = db_->open();
    EXPECT_EQ(again->schemaVersion(), version);
    ASSERT_TRUE(again->profile("P1"));
    EXPECT_EQ(again->profile("P1")->displayName, "Rook7");
    // One row per migration: a migration that ran and was recorded again at the second open would
    // make this count larger than the list.
    long long applied = 0;
    again->database().transaction(TxMode::Read, [&](Tx& tx) {
        applied = tx.query("SELECT COUNT(*) FROM schema_migrations").at(0).integer(0);
    });
    EXPECT_EQ(applied, (long long)migrations().size());
}

TEST_P(StorageTest, AccountConflicts) {
    ASSERT_EQ(st_->createPlayer("A", "email", "a@x.org", "hash", "Alpha", 1), CreateResult::Created);
    EXPECT_EQ(st_->createPlayer("B", "email", "a@x.org", "hash", "", 1), CreateResult::CredentialTaken);
    // "ALPHA" collides with "Alpha" because display names are compared without regard to case; the
    // new e-mail address does not help.
    EXPECT_EQ(st_->createPlayer("B", "email", "b@x.org", "hash", "ALPHA", 1), CreateResult::DisplayNameTaken);
    // Both the address and the name are taken here. The credential conflict is the one reported,
    // so the order of the checks is part of the contract.
    EXPECT_EQ(st_->createPlayer("B", "email", "a@x.org", "hash", "alpha", 1), CreateResult::CredentialTaken);
    EXPECT_EQ(st_->createPlayer("A", "email", "c@x.org", "hash", "", 1), CreateResult::IdTaken);
    // Three attempts to create B were refused at different checks; none may leave a player row
    // behind.
    EXPECT_FALSE(st_->playerExists("B"));
    auto cred = st_->findCredential("email", "a@x.org");
    ASSERT_TRUE(cred);
    EXPECT_EQ(cred->playerId, "A");
    EXPECT_EQ(cred->secret, "hash");
    EXPECT_TRUE(st_->setSecret("A", "email", "hash2"));
    EXPECT_EQ(st_->findCredential("email", "a@x.org")->secret, "hash2");
    EXPECT_EQ(st_->credentialSubject("A", "email").value_or(""), "a@x.org");
}

TEST_P(StorageTest, DisplayNamesAreUniqueIgnoringCase) {
    player("A");
    player("B");
    EXPECT_EQ(st_->setDisplayName("A", "Rook7"), NameResult::Ok);
    EXPECT_EQ(st_->setDisplayName("B", "rook7"), NameResult::Taken);
    // The uniqueness check has to leave out the player's own row, or a change of case from "Rook7"
    // to "ROOK7" would be refused as taken.
    EXPECT_EQ(st_->setDisplayName("A", "ROOK7"), NameResult::Ok);  // own name, other case
    EXPECT_EQ(st_->setDisplayName("Z", "Other"), NameResult::NoPlayer);
    // The lookup ignores case as well, but the profile carries the spelling that was set last.
    auto p = st_->profileByDisplayName("rOoK7");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->playerId, "A");
    EXPECT_EQ(p->displayName, "ROOK7");
}

TEST_P(StorageTest, SessionsExpire) {
    player("A");
    st_->addSession("h1", "A", 100);
    ASSERT_TRUE(st_->session("h1", 99));
    EXPECT_EQ(st_->session("h1", 99)->playerId, "A");
    EXPECT_EQ(st_->session("h1", 99)->expiresAt, 100);
    // The expiry is exclusive: with expiresAt 100 the session holds at 99 and is gone at 100.
    EXPECT_FALSE(st_->session("h1", 100));
    EXPECT_FALSE(st_->session("other", 0));
    // Removal uses the same boundary as the lookup, so 100 is enough to remove it. The count of 1
    // also shows that the failed lookup at 100 left the row in place.
    EXPECT_EQ(st_->removeExpiredSessions(100), 1);
}

TEST_P(StorageTest, ASessionIsStartedOnlyForAKnownCustomId) {
    player("A");
    EXPECT_FALSE(st_->startSession("custom", "c-nobody", "h0", 100));
    EXPECT_FALSE(st_->startSession("email", "c-A", "h0", 100));  // another kind of credential
    // Asked at time 0, long before the expiry of 100, so the missing session cannot be put down to
    // expiry: the two refused starts stored nothing.
    EXPECT_FALSE(st_->session("h0", 0));
    EXPECT_EQ(st_->startSession("custom", "c-A", "h1", 100).value_or(""), "A");
    ASSERT_TRUE(st_->session("h1", 99));
    EXPECT_EQ(st_->session("h1", 99)->playerId, "A");
}

TEST_P(StorageTest, RecordPermissionsMergeAndRemoval) {
    player("A");
    // The flag after the values makes the written keys public or private, and the last argument is
    // the largest number of keys the player may have.
    ASSERT_EQ(st_->updateData("A", {{"Coins", "100"}, {"PlayerName", "Rook7"}}, true, 10), DataResult::Ok);
    // The value is a piece of SQL on purpose. It has to come back unchanged below, which holds
    // when values are bound as parameters and not pasted into the statement.
    ASSERT_EQ(st_->updateData("A", {{"Secret", "x'; DROP TABLE players; --"}}, false, 10), DataResult::Ok);
    ASSERT_EQ(st_->updateData("A", {{"Coins", "250"}}, true, 10), DataResult::Ok);  // merge, others kept

    // An empty key list means every key, and the last argument limits the answer to public ones.
    // Rows come in key order, so index 0 is Coins, 1 is PlayerName and 2 is Secret.
    auto all = st_->data("A", {}, false);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].key, "Coins");
    EXPECT_EQ(all[0].value, "250");
    EXPECT_EQ(all[2].key, "Secret");
    EXPECT_EQ(all[2].value, "x'; DROP TABLE players; --");
    EXPECT_FALSE(all[2].isPublic);

    auto pub = st_->data("A", {}, true);
    ASSERT_EQ(pub.size(), 2u);
    // Naming a private key does not get round the public filter: the answer is empty, not an
    // error.
    EXPECT_TRUE(st_->data("A", {"Secret"}, true).empty());
    EXPECT_EQ(st_->data("A", {"Secret", "Coins"}, false).size(), 2u);

    // A key given without a value is deleted, which is different from storing an empty text.
    ASSERT_EQ(st_->updateData("A", {{"Coins", std::nullopt}}, true, 10), DataResult::Ok);
    EXPECT_TRUE(st_->data("A", {"Coins"}, false).empty());
    EXPECT_EQ(st_->updateData("nobody", {{"Coins", "1"}}, true, 10), DataResult::NoPlayer);
}

TEST_P(StorageTest, RecordKeyLimitRollsBackTheWholeWrite) {
    player("A");
    ASSERT_EQ(st_->updateData("A", {{"k1", "1"}, {"k2", "2"}}, true, 3), DataResult::Ok);
    // With k1 and k2 stored, k3 and k4 would make 4 keys against a limit of 3. The change to k1
    // would be fine by itself but is in the same call, so it must be undone too: its value is
    // still "1" below.
    EXPECT_EQ(st_->updateData("A", {{"k1", "changed"}, {"k3", "3"}, {"k4", "4"}}, true, 3), DataResult::TooManyKeys);
    auto all = st_->data("A", {}, false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].value, "1");
    // Replacing and removing within the limit still works.
    EXPECT_EQ(st_->updateData("A", {{"k1", std::nullopt}, {"k3", "3"}, {"k4", "4"}}, true, 3), DataResult::Ok);
    // One key at a time (a statement of its own), at the limit of 3 keys:
    // k2, k3, k4 are there; the server's own keys do not count.
    EXPECT_EQ(st_->updateData("A", {{"k5", "5"}}, true, 3), DataResult::TooManyKeys);
    // Replacing a key adds none, so it passes while the player is at the limit. It also turns k4
    // private, because the flag belongs to the write and not to the key's first creation.
    EXPECT_EQ(st_->updateData("A", {{"k4", "four"}}, false, 3), DataResult::Ok);
    EXPECT_EQ(st_->updateData("A", {{"Coins", "7"}}, true, 3), DataResult::TooManyKeys);  // counted as any other when new
    // The limit comes with the call and is not stored: the same write that was refused at 3 passes
    // at 4, leaving k2, k3, k4 and k5 in that order.
    EXPECT_EQ(st_->updateData("A", {{"k5", "5"}}, true, 4), DataResult::Ok);
    auto now = st_->data("A", {}, false);
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[2].key, "k4");
    EXPECT_EQ(now[2].value, "four");
    EXPECT_FALSE(now[2].isPublic);
    EXPECT_EQ(now[3].key, "k5");
}

TEST_P(StorageTest, LeaderboardOrdersByValueThenByWhoReachedItFirst) {
    for (auto id : {"A", "B", "C", "D"}) player(id, std::string("Name") + id);
    // The last argument is the time of the update, which breaks ties: C reaches 500 at 10 and B at
    // 30, so C stands before B.
    st_->updateStatistics("C", {{"PlayerScore", 500}}, 10);
    st_->updateStatistics("A", {{"PlayerScore", 900}}, 20);
    st_->updateStatistics("B", {{"PlayerScore", 500}}, 30);
    st_->updateStatistics("D", {{"PlayerScore", 100}}, 40);
    // Writing an unchanged value must not move the stored time from 10 to 50, or C would drop
    // behind B, who has been at 500 since 30.
    st_->updateStatistics("C", {{"PlayerScore", 500}}, 50);  // same value again: keeps its place
    st_->updateStatistics("D", {{"Other", 99999}}, 60);      // another statistic does not mix in

    auto top = st_->leaderboard("PlayerScore", 0, 30);
    ASSERT_EQ(top.size(), 4u);
    std::vector<std::string> order;
    for (auto& e : top) order.push_back(e.playerId);
    EXPECT_EQ(order, (std::vector<std::string>{"A", "C", "B", "D"}));
    // Positions count from 0: A with 900 is at 0 and C is at 1.
    EXPECT_EQ(top[1].position, 1);
    EXPECT_EQ(top[1].displayName, "NameC");
    EXPECT_EQ(top[1].value, 500);

    // Arguments are the first position and the number of entries. The position in the answer is
    // that on the whole board, so the single entry of this page says 2 and not 0.
    auto page = st_->leaderboard("PlayerScore", 2, 1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].playerId, "B");
    EXPECT_EQ(page[0].position, 2);

    st_->updateStatistics("B", {{"PlayerScore", 400}}, 70);
    st_->updateStatistics("B", {{"PlayerScore", 500}}, 80);  // reached 500 again, later than C
    // Entries 1 and 2 of the board are C (500 since 10) and B (500 since 80), so B is index 1 of
    // this answer.
    EXPECT_EQ(st_->leaderboard("PlayerScore", 1, 2)[1].playerId, "B");
}

TEST_P(StorageTest, FriendsAddListRemove) {
    for (auto id : {"A", "B", "C"}) player(id, std::string("N") + id);
    // The last two arguments are the time of adding, which gives the list its order, and the
    // largest number of friends.
    EXPECT_EQ(st_->addFriend("A", "C", 1, 2), FriendResult::Added);
    EXPECT_EQ(st_->addFriend("A", "B", 2, 2), FriendResult::Added);
    // A already has two friends, the limit. The answer is Already and not Full, so an existing
    // entry has to be recognised before the limit is applied.
    EXPECT_EQ(st_->addFriend("A", "B", 3, 2), FriendResult::Already);
    EXPECT_EQ(st_->addFriend("B", "nobody", 3, 2), FriendResult::NoPlayer);
    player("D");
    EXPECT_EQ(st_->addFriend("A", "D", 4, 2), FriendResult::Full);

    auto list = st_->friends("A");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].playerId, "C");  // in the order they were added
    EXPECT_EQ(list[0].displayName, "NC");
    EXPECT_TRUE(st_->friends("B").empty());  // one direction only

    EXPECT_TRUE(st_->removeFriend("A", "C"));
    // The return value tells whether there was something to remove, so the second call says false
    // without being an error.
    EXPECT_FALSE(st_->removeFriend("A", "C"));
    EXPECT_EQ(st_->friends("A").size(), 1u);
}

TEST_P(StorageTest, FriendRequestsRefreshExpireAndHaveALimit) {
    for (auto id : {"T", "A", "B", "C"}) player(id);
    // The arguments are the player asked, the one asking, the present time, the expiry and the
    // limit of live requests. Here A's request lives until 200 and B's, next, until 150.
    EXPECT_EQ(st_->addFriendRequest("T", "A", 100, 200, 2), RequestResult::Added);
    EXPECT_EQ(st_->addFriendRequest("T", "B", 110, 150, 2), RequestResult::Added);
    // At 120 both earlier requests are still live, which fills the limit of 2.
    EXPECT_EQ(st_->addFriendRequest("T", "C", 120, 300, 2), RequestResult::Full);
    EXPECT_EQ(st_->addFriendRequest("T", "A", 130, 400, 2), RequestResult::Added);  // asked again: refreshed
    EXPECT_EQ(st_->addFriendRequest("T", "nobody", 130, 400, 2), RequestResult::NoPlayer);
    // The refresh of A at 130 changed its expiry but did not move it behind B. It was also
    // accepted at the full limit, since it adds no request.
    EXPECT_EQ(st_->friendRequests("T", 140), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(st_->hasFriendRequest("T", "B", 140));
    // B's request expires at 150: it no longer counts, and C's fits.
    EXPECT_FALSE(st_->hasFriendRequest("T", "B", 150));
    // At 160 only A's request is live, so there is room for C although removeExpiredFriendRequests
    // has not been called yet.
    EXPECT_EQ(st_->addFriendRequest("T", "C", 160, 300, 2), RequestResult::Added);
    // A is still listed at 250 thanks to the refresh, which moved its expiry from 200 to 400.
    EXPECT_EQ(st_->friendRequests("T", 250), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(st_->friendRequests("A", 250).empty());  // one direction only
    st_->removeFriendRequests("T", {"A"});
    EXPECT_EQ(st_->friendRequests("T", 250), (std::vector<std::string>{"C"}));
    // C expires at exactly 300 and is removed at 300. B expired at 150 and would be counted as
    // well if its row were still stored, so the 1 shows that it had already gone.
    EXPECT_EQ(st_->removeExpiredFriendRequests(300), 1);
    // Time 0 lies before every expiry used here, so an empty list means that the rows are deleted
    // and not just filtered out.
    EXPECT_TRUE(st_->friendRequests("T", 0).empty());
}

TEST_P(StorageTest, ANewAccountAndItsFirstSessionAreOneWrite) {
    Storage::NewSession first{"hash-1", 500};
    // With a session passed in, the account and the session are stored together, so a caller
    // cannot end up with an account whose first login is missing.
    ASSERT_EQ(st_->createPlayer("A", "custom", "device-a", "", "", 1, &first), CreateResult::Created);
    auto s = st_->session("hash-1", 10);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->playerId, "A");
    // A refused account stores no session either.
    Storage::NewSession second{"hash-2", 500};
    // The credential "device-a" belongs to A. The session part must fall with the refused account,
    // or hash-2 would name a player that does not exist.
    EXPECT_EQ(st_->createPlayer("B", "custom", "device-a", "", "", 1, &second), CreateResult::CredentialTaken);
    EXPECT_FALSE(st_->session("hash-2", 10));
}

TEST_P(StorageTest, RecoveryTokensWorkOnceAndExpire) {
    player("A");
    st_->addRecoveryToken("t1", "A", 1000);
    st_->addRecoveryToken("t2", "A", 1000);
    EXPECT_TRUE(st_->recoveryTokenValid("t1", 999));
    // Consuming checks the token, uses it up and returns its player in one call. A repeat at the
    // same time 999 fails because the token is used, not because it is old.
    EXPECT_EQ(st_->consumeRecoveryToken("t1", 999).value_or(""), "A");
    EXPECT_FALSE(st_->consumeRecoveryToken("t1", 999));
    EXPECT_FALSE(st_->recoveryTokenValid("t1", 999));
    EXPECT_FALSE(st_->consumeRecoveryToken("t2", 1000));  // expired
    EXPECT_FALSE(st_->consumeRecoveryToken("unknown", 0));
}

TEST_P(StorageTest, MailOutboxSchedulesRetriesAndExpires) {
    // The last three values are the attempts so far, the time from which the mail is due and the
    // time at which it expires: m1 is due from 10 to 100, m2 from 50 to 60.
    st_->enqueueMail(Mail{"m1", "a@x.org", "S", "B", 0, 10, 100});
    st_->enqueueMail(Mail{"m2", "b@x.org", "S", "B", 0, 50, 60});
    EXPECT_TRUE(st_->dueMails(5, 10).empty());
    auto due = st_->dueMails(10, 10);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].recipient, "a@x.org");
    // Records one attempt and moves m1's due time from 10 to 70, so m1 stays out of the queries at
    // 55 and 65 and returns at 70.
    st_->rescheduleMail("m1", 1, 70);
    EXPECT_EQ(st_->dueMails(55, 10).size(), 1u);  // only m2 now
    EXPECT_EQ(st_->dueMails(65, 10).size(), 0u);  // m2 expired, m1 not yet due
    EXPECT_EQ(st_->dueMails(70, 10).at(0).attempts, 1);
    EXPECT_EQ(st_->removeExpiredMails(65), 1);
    st_->removeMail("m1");
    // The time works out at 99, just before m1 expires at 100. The mail would still be due if it
    // were stored, so the empty answer proves the removal.
    EXPECT_TRUE(st_->dueMails(1000 - 901, 10).empty());
}

// Six threads write to the same player, each under its own key. Every thread must read back its
// own last value at once, and no thread's merge may wipe out a key of another.
TEST_P(StorageTest, ConcurrentWritersAndReaders) {
    player("A");
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                std::string key = "k" + std::to_string(t);
                // An ASSERT inside a thread returns from the lambda, so it ends this thread while
                // the others go on; the failure is still recorded for the test.
                ASSERT_EQ(st_->updateData("A", {{key, std::to_string(i)}}, true, 100), DataResult::Ok);
                auto d = st_->data("A", {key}, true);
                ASSERT_EQ(d.size(), 1u);
                ASSERT_EQ(d[0].value, std::to_string(i));
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(st_->data("A", {}, true).size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, StorageTest, ::testing::Values("sqlite", "postgres"), eb::testing::kindName);

// The driver under the storage, on a table of the test's own, with one
// connection: whatever a failed transaction leaves on it, the next one meets.
// What is committed is read through a second database handle.
class DriverTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped()) return;
        // Builds a handle to the same place each time it is called, which gives db and observer
        // separate connections. An empty postgresUrl selects SQLite. The last argument keeps each
        // handle to one connection, so a failed transaction and the next one must share it.
        auto open = [s = db_->settings()] {
            return s.postgresUrl.empty() ? openSqlite(s.sqlitePath, "NORMAL", 1)
                                         : openPostgres(s.postgresUrl, s.postgresSchema, 1);
        };
        db = open();
        // The row 'taken' is the trap of these tests: a second insert of that key breaks the
        // primary key and so fails at a chosen place in a transaction.
        db->transaction(TxMode::Write, [](Tx& tx) {
            tx.exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER NOT NULL)");
            tx.exec("INSERT INTO t (k, v) VALUES ('taken', 0)");
        });
        observer = open();
    }
    // Reads through observer and not through db, so changes that db has made but not committed
    // cannot show up in the answer.
    std::vector<std::string> keys() {
        std::vector<std::string> out;
        observer->transaction(TxMode::Read, [&](Tx& tx) {
            for (const auto& r : tx.query("SELECT k FROM t ORDER BY k")) out.push_back(r.text(0));
        });
        return out;
    }
    std::unique_ptr<Database> db, observer;
};

const char* kInsert = "INSERT INTO t (k, v) VALUES ($1, $2)";
// First used inside a failing transaction, after the failure.
const char* kInsertNew = "INSERT INTO t (k, v) VALUES ($1, $2 + 1)";

// Statements sent without waiting for their answers fail together: the one
// that failed names its own fault (also to a later call that waited for an
// answer), nothing of the transaction stays, and the connection serves the
// next transaction, with every statement it had seen.
TEST_P(DriverTest, SentStatementsThatFailHalfwayRollBackTheWholeTransaction) {
    struct Case {
        const char* name;
        std::function<void(Tx&)> body;
        bool constraint;
        const char* mentions;  // in the error, besides the constraint flag; "" for none
    };
    // The first case has to stay first. The follow-up write after every case uses kInsertNew, so
    // from the second case on the connection has already seen that statement and it would no
    // longer be new after a failure.
    const std::vector<Case> cases = {
        {"a new statement after the failure",
         [](Tx& tx) {
             tx.send(kInsert, {"taken", 2LL});
             tx.send(kInsertNew, {"a2", 2LL});
         },
         true, ""},
        {"only sends",
         [](Tx& tx) {
             tx.send(kInsert, {"a1", 1LL});
             tx.send(kInsert, {"taken", 2LL});
             tx.send(kInsert, {"a3", 3LL});
         },
         true, ""},
        {"sends after an answer",
         [](Tx& tx) {
             // Waits for an answer before the sends, so the transaction is already under way when
             // they fail. The count is 1 because the loop below deletes everything but 'taken'
             // after each case.
             ASSERT_EQ(tx.query("SELECT COUNT(*) FROM t").at(0).integer(0), 1);
             tx.send(kInsert, {"a1", 1LL});
             tx.send(kInsert, {"taken", 2LL});
             tx.send(kInsert, {"a3", 3LL});
         },
         true, ""},
        {"a query after the failed send",
         [](Tx& tx) {
             tx.send(kInsert, {"a1", 1LL});
             tx.send(kInsert, {"taken", 2LL});
             // The failed send before it must surface here as a constraint error, so the line
             // after it is not reached. Were the query's own outcome reported, the cause would be
             // lost.
             tx.query("SELECT v FROM t WHERE k = 'taken'");  // fine itself
             ADD_FAILURE() << "the query answered after a failed send";
         },
         true, ""},
        {"a missing table",
         [](Tx& tx) {
             tx.send(kInsert, {"a1", 1LL});
             // Fails for a reason other than a constraint, so the flag must stay false and the
             // message must name the table.
             tx.send("INSERT INTO missing_table (k) VALUES ($1)", {"a2"});
             tx.send(kInsert, {"a3", 3LL});
         },
         false, "missing_table"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            db->transaction(TxMode::Write, c.body);
            ADD_FAILURE() << "the transaction committed";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.constraint, c.constraint) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
        }
        EXPECT_EQ(keys(), std::vector<std::string>{"taken"});
        // Runs on the same single connection as the failed transaction. It works only if the
        // failure left no open transaction, no unread answer and no statement wrongly believed to
        // be prepared.
        db->transaction(TxMode::Write, [](Tx& tx) {
            tx.send(kInsert, {"b1", 1LL});
            tx.send(kInsertNew, {"b2", 2LL});
        });
        EXPECT_EQ(keys(), (std::vector<std::string>{"b1", "b2", "taken"}));
        // Back to the starting row, so that the next case can insert the same keys again and count
        // one row.
        db->transaction(TxMode::Write, [](Tx& tx) { tx.send("DELETE FROM t WHERE k <> 'taken'"); });
    }
    // The caller's own exception after sends: nothing stays, its error comes out.
    EXPECT_THROW(db->transaction(TxMode::Write,
                                 [](Tx& tx) {
                                     tx.send(kInsert, {"c1", 1LL});
                                     throw std::logic_error("gives up");
                                 }),
                 std::logic_error);
    EXPECT_EQ(keys(), std::vector<std::string>{"taken"});
}

// A peek after a change belongs to the transaction: it sees the change and
// commits nothing of it when the transaction is given up.
TEST_P(DriverTest, APeekAfterAChangeBelongsToTheTransaction) {
    EXPECT_THROW(db->transaction(TxMode::Write,
                                 [](Tx& tx) {
                                     EXPECT_EQ(tx.peek("SELECT COUNT(*) FROM t").at(0).integer(0), 1);
                                     tx.send(kInsert, {"p1", 1LL});
                                     // The sent insert has not been answered yet, but the peek
                                     // must come after it in order: 'taken' and 'p1' make 2.
                                     EXPECT_EQ(tx.peek("SELECT COUNT(*) FROM t").at(0).integer(0), 2);
                                     throw std::logic_error("gives up");
                                 }),
                 std::logic_error);
    EXPECT_EQ(keys(), std::vector<std::string>{"taken"});
}

// The last statement's answer comes with the commit: what was sent before
// it holds too; a failure before it is its failure, and nothing stays.
TEST_P(DriverTest, AFinishingQueryCommitsWithItsAnswer) {
    const char* kInsertReturning = "INSERT INTO t (k, v) VALUES ($1, $2) RETURNING v";
    // Runs once with the sends as the start of the transaction and once after a query that waited
    // for its answer, since a driver may have begun the transaction differently in each.
    for (bool askedFirst : {false, true}) {
        SCOPED_TRACE(askedFirst ? "after a query" : "alone");
        Rows answer;
        db->transaction(TxMode::Write, [&](Tx& tx) {
            if (askedFirst) ASSERT_EQ(tx.query("SELECT COUNT(*) FROM t").at(0).integer(0), 1);
            tx.send(kInsert, {"f1", 1LL});
            // The rows are kept in a variable outside the body, so they are checked after the
            // transaction has committed and must not depend on it.
            answer = tx.finish(kInsertReturning, {"f2", 2LL});
        });
        ASSERT_EQ(answer.size(), 1u);
        EXPECT_EQ(answer[0].integer(0), 2);
        EXPECT_EQ(keys(), (std::vector<std::string>{"f1", "f2", "taken"}));
        try {
            db->transaction(TxMode::Write, [&](Tx& tx) {
                if (askedFirst) tx.query("SELECT COUNT(*) FROM t");
                tx.send(kInsert, {"f3", 3LL});
                // Breaks the primary key before finish, so finish must not commit: f3 and f4 are
                // missing below, while f1 and f2 stay from the earlier transaction.
                tx.send(kInsert, {"taken", 4LL});
                tx.finish(kInsertReturning, {"f4", 4LL});
            });
            ADD_FAILURE() << "the transaction committed";
        } catch (const DatabaseError& e) {
            EXPECT_TRUE(e.constraint) << e.what();
        }
        EXPECT_EQ(keys(), (std::vector<std::string>{"f1", "f2", "taken"}));
        db->transaction(TxMode::Write, [](Tx& tx) { tx.send("DELETE FROM t WHERE k <> 'taken'"); });
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DriverTest, ::testing::Values("sqlite", "postgres"), eb::testing::kindName);

// A connection the server dropped fails the call that meets it and is
// opened again for the next one.
TEST(PostgresConnection, ALostConnectionIsReplacedOnItsNextUse) {
    eb::testing::TestDatabase place("postgres");
    if (!place.available()) GTEST_SKIP() << "EB_TEST_PG_URL not set: no PostgreSQL test server";
    auto s = place.settings();
    auto db = openPostgres(s.postgresUrl, s.postgresSchema, 1);
    // Returns the process id of the server backend behind db. With one connection in the handle,
    // the same id means the same connection and a new id means that it was replaced.
    auto backend = [&] {
        long long pid = 0;
        db->transaction(TxMode::Read, [&](Tx& tx) { pid = tx.query("SELECT pg_backend_pid()").at(0).integer(0); });
        return pid;
    };
    const long long first = backend();
    // Uses a handle of its own, since a connection that ends itself could not report the result.
    // The 5000 is a wait in milliseconds for the backend to be gone; without it the next use of db
    // might still find the old connection alive.
    openPostgres(s.postgresUrl, "", 1)->transaction(TxMode::Read, [&](Tx& tx) {
        ASSERT_EQ(tx.query("SELECT pg_terminate_backend($1, 5000)", {first}).at(0).text(0), "t");
    });
    try {
        db->transaction(TxMode::Write, [](Tx& tx) { tx.send("CREATE TABLE lost (k TEXT)"); });
        ADD_FAILURE() << "a dropped connection answered";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("connection lost"), std::string::npos) << e.what();
    }
    const long long second = backend();
    EXPECT_NE(second, first);
    // The same plain CREATE TABLE as the failed one: it would be refused if the lost transaction
    // had left the table behind.
    db->transaction(TxMode::Write, [](Tx& tx) { tx.send("CREATE TABLE lost (k TEXT)"); });
}

TEST(SqliteIntegrity, ADamagedFileIsRefusedAtOpen) {
    eb::testing::TestDatabase place("sqlite");
    std::string path = (place.dir() / "damaged.sqlite").string();
    {
        // The inner scope closes the storage before the file is touched. With the last connection
        // closed, SQLite has moved the log into the main file, so the damage hits the data that
        // the next open reads.
        Storage st(openSqlite(path, "NORMAL", 1));
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ(st.createPlayer("P" + std::to_string(i), "custom", "c" + std::to_string(i), "", "", 1),
                      CreateResult::Created);
    }
    // Scribble over a page in the middle of the file (a b-tree page of the data).
    auto size = std::filesystem::file_size(path);
    // More than eight pages of 4096 bytes, so that the middle page is well away from the header at
    // the start of the file.
    ASSERT_GT(size, 8u * 4096u);
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        // The whole-number divisions come first to land on a page boundary: 409600 bytes are 100
        // pages, the middle is page 50, and the offset is 204800. Opening with both in and out
        // keeps the rest of the file, where out alone would empty it.
        f.seekp(static_cast<std::streamoff>(size / 4096 / 2 * 4096));
        std::string junk(4096, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    try {
        openSqlite(path, "NORMAL", 1);
        FAIL() << "a damaged database was opened";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("integrity"), std::string::npos) << e.what();
    }
}

}  // namespace

namespace {

// Sustained writes with a tiny WAL bound: the checkpointer holds the writers
// back again and again; every write still lands, nothing deadlocks.
TEST(SqliteWal, WritersHeldForCheckpointsLoseNothing) {
    eb::testing::TestDatabase place("sqlite");
    Storage st(openSqlite((place.dir() / "wal.sqlite").string(), "NORMAL", 2, 8));
    ASSERT_EQ(st.createPlayer("A", "custom", "a", "", "", 1), CreateResult::Created);
    // Long enough for several checkpoint rounds (one every 250 ms).
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    std::vector<std::thread> threads;
    // Each thread touches its own element alone, and the main thread reads them after join, so the
    // counters need no lock.
    std::vector<int> written(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            while (std::chrono::steady_clock::now() < end) {
                // Counted before the write, so after the last round the counter equals the value
                // that was written last, provided that every update succeeded.
                ++written[t];
                ASSERT_EQ(st.updateData("A", {{"k" + std::to_string(t), std::to_string(written[t])}}, true, 10),
                          DataResult::Ok);
            }
        });
    for (auto& th : threads) th.join();
    auto all = st.data("A", {}, false);
    ASSERT_EQ(all.size(), 4u);
    // Index t matches thread t because data() returns the keys in order, k0 to k3.
    for (int t = 0; t < 4; ++t) EXPECT_EQ(all[t].value, std::to_string(written[t])) << all[t].key;
}

}  // namespace

namespace {

// Gives -1 for a missing row. That cannot be mistaken for a stored value, as the group commit test
// stores none below 0.
long long rowValue(Database& db, const std::string& key) {
    long long out = -1;
    db.transaction(TxMode::Read, [&](Tx& tx) {
        auto rows = tx.query("SELECT v FROM t WHERE k = $1", {key});
        if (!rows.empty()) out = rows[0].integer(0);
    });
    return out;
}

// Writers queued while the writer is busy commit together, in one
// transaction; a piece that fails inside that group (a constraint, an
// exception of its own) loses only its own changes and gets its own error.
TEST(SqliteGroupCommit, QueuedWritersShareOneCommitAndAFailedOneRollsBackAlone) {
    eb::testing::TestDatabase place("sqlite");
    const std::string path = (place.dir() / "group.sqlite").string();
    auto db = openSqlite(path, "FULL", 2);
    db->transaction(TxMode::Write, [](Tx& tx) {
        tx.exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER NOT NULL)");
        tx.exec("INSERT INTO t (k, v) VALUES ('shared', 0)");
    });
    // Taken after the table was set up, because those writes count too; the checks below use
    // differences from here.
    const WriteStats before = db->writeStats();
    constexpr int kWriters = 16;

    // The first write holds the writer until all the others are queued.
    std::atomic<bool> holding{false};
    // Keeps the writer busy from inside a transaction. The writers start once holding is set, so
    // none of them can get in first and commit alone.
    std::thread blocker([&] {
        db->transaction(TxMode::Write, [&](Tx& tx) {
            tx.exec("INSERT INTO t (k, v) VALUES ('blocker', 1)");
            holding = true;
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Relies on writes counting a transaction while it is still queued: the target is the
            // blocker plus 16 waiting writers. The time limit makes a miscount end as a failed
            // check on commits and not as a test that hangs.
            while (db->writeStats().writes < before.writes + 1 + kWriters && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    enum Outcome { Ok, Constraint, OwnError, Other };
    // Every slot starts as Other, so a result that no branch sets to something better fails the
    // checks below.
    std::vector<Outcome> outcome(kWriters, Other);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i)
        writers.emplace_back([&, i] {
            const std::string key = "w" + std::to_string(i);
            try {
                db->transaction(TxMode::Write, [&](Tx& tx) {
                    // Both changes come before the deliberate failures of pieces 5 and 9, so there
                    // is something to undo in each: their own row and their step on the shared
                    // counter.
                    tx.exec("INSERT INTO t (k, v) VALUES ($1, $2)", {key, static_cast<long long>(i)});
                    tx.exec("UPDATE t SET v = v + 1 WHERE k = 'shared'");
                    if (i == 5) tx.exec("INSERT INTO t (k, v) VALUES ('blocker', 2)");  // taken
                    if (i == 9) throw std::runtime_error("piece 9 gives up");
                });
                outcome[i] = Ok;
            } catch (const DatabaseError& e) {
                outcome[i] = e.constraint ? Constraint : Other;
            } catch (const std::runtime_error& e) {
                outcome[i] = std::string(e.what()) == "piece 9 gives up" ? OwnError : Other;
            }
        });
    for (auto& w : writers) w.join();
    blocker.join();

    const WriteStats after = db->writeStats();
    EXPECT_EQ(after.writes - before.writes, 1 + kWriters);
    // One commit for the blocker and one for the 16 writers behind it. The two pieces that fail
    // are still counted in writes, which therefore grows by 17.
    EXPECT_EQ(after.commits - before.commits, 2) << "the queued writers did not share a commit";
    // synchronous=FULL: each commit was flushed before its callers heard of it, once or together.
    EXPECT_GE(after.flushes - before.flushes, 1);
    // Two commits may be flushed separately or by one flush that covers both, so either 1 or 2 is
    // right.
    EXPECT_LE(after.flushes - before.flushes, 2);
    db.reset();  // what was acknowledged is in the file, not only in this connection
    db = openSqlite(path, "FULL", 1);
    for (int i = 0; i < kWriters; ++i) {
        const long long v = rowValue(*db, "w" + std::to_string(i));
        if (i == 5) {
            EXPECT_EQ(outcome[i], Constraint);
            EXPECT_EQ(v, -1) << "the failed piece's first insert stayed";
        } else if (i == 9) {
            EXPECT_EQ(outcome[i], OwnError);
            EXPECT_EQ(v, -1);
        } else {
            EXPECT_EQ(outcome[i], Ok) << i;
            EXPECT_EQ(v, i);
        }
    }
    EXPECT_EQ(rowValue(*db, "blocker"), 1);
    // The counter starts at 0 and each of the 16 pieces adds 1, less the two that were rolled
    // back: 14.
    EXPECT_EQ(rowValue(*db, "shared"), kWriters - 2) << "updates of failed pieces stayed or others' were lost";
}

// kill -9 in the middle of a burst of writes: every write the process was
// told had committed is in the database when it is opened again.
TEST(SqliteGroupCommit, AcknowledgedWritesSurviveAKill) {
    eb::testing::TestDatabase place("sqlite");
    const std::string path = (place.dir() / "kill.sqlite").string();
    // The handle is a temporary that closes at the end of this statement, so no SQLite connection
    // is open at the fork; one must not be carried into a child process.
    openSqlite(path, "FULL", 1)->transaction(TxMode::Write, [](Tx& tx) {
        tx.exec("CREATE TABLE t (k TEXT PRIMARY KEY, v INTEGER NOT NULL)");
    });
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(acks[0]);
        auto db = openSqlite(path, "FULL", 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0;; ++i) {
                    char key[32];
                    // n counts the newline: "t3-17\n" gives 6. The row gets the first 5 characters
                    // as its key, while the pipe gets all 6, so that the parent can split the
                    // keys.
                    int n = std::snprintf(key, sizeof key, "t%d-%d\n", t, i);
                    db->transaction(TxMode::Write, [&](Tx& tx) {
                        tx.exec("INSERT INTO t (k, v) VALUES ($1, $2)",
                                {std::string(key, size_t(n - 1)), static_cast<long long>(i)});
                    });
                    // Runs after transaction() has returned, so a line in the pipe means that the
                    // commit was reported. A write this short to a pipe is atomic, so lines of the
                    // eight threads do not mix.
                    if (write(acks[1], key, size_t(n)) != n) _exit(1);
                }
            });
        for (auto& th : threads) th.join();
        // _exit and not exit, so the child runs none of the cleanup that it inherited from the
        // test process.
        _exit(0);
    }
    // The parent's own copy of the write end must go, or the read loop after the kill would wait
    // for an end of file that does not come.
    close(acks[1]);
    std::string acked;
    char buf[4096];
    auto count = [&] { return std::count(acked.begin(), acked.end(), '\n'); };
    while (count() < 400) {
        ssize_t n = read(acks[0], buf, sizeof buf);
        ASSERT_GT(n, 0) << "the writing process ended early";
        acked.append(buf, size_t(n));
    }
    // SIGKILL cannot be caught, so the child gets no chance to flush or close the database.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Lines still in the pipe were acknowledged before the kill and count as well; reading goes on
    // until the end of file.
    for (ssize_t n; (n = read(acks[0], buf, sizeof buf)) > 0;) acked.append(buf, size_t(n));
    close(acks[0]);
    // Makes sure that the signal ended the child; had it exited by itself, the test would say
    // nothing about a kill.
    ASSERT_TRUE(WIFSIGNALED(status));

    auto db = openSqlite(path, "FULL", 1);
    std::set<std::string> present;
    db->transaction(TxMode::Read, [&](Tx& tx) {
        for (const auto& r : tx.query("SELECT k FROM t")) present.insert(r.text(0));
    });
    std::istringstream lines(acked);  // one write() per key: whole lines only
    int checked = 0;
    for (std::string key; std::getline(lines, key);) {
        // Checked in one direction only: a row that was committed but not yet acknowledged when
        // the kill came may be present, and that is no error.
        EXPECT_TRUE(present.count(key)) << key << " was acknowledged but is missing";
        ++checked;
    }
    EXPECT_GE(checked, 400);
}

}  // namespace
