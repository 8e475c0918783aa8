// Coins belong to the server: the new account's grant, the keys and
// statistics clients cannot write, the ledger's rules, withdrawal requests,
// table tiers, refresh tickets, sign-out and the social sign-in, on both
// storage drivers.
#include <gtest/gtest.h>

#include <thread>

#include "service_harness.h"

using eb::storage::CoinResult;
using eb::testing::DatabaseTest;
using eb::testing::ServiceHarness;
using nlohmann::json;

namespace {

// The contacts the social network says came to the game after Ada's invitation.
std::vector<std::string> adasInviteesInGame;
// The posts on the social network's feeds, by id.
std::map<std::string, eb::backend::SocialLink::Post> feedPosts;

void economyTweak(eb::backend::BackendSettings& s) {
    s.economy.initialCoins = 6000;
    s.economy.tables = {{1, 50}, {2, 500}};
    s.economy.withdrawMailTo = "payouts@operator.test";
    s.smtp.host = "127.0.0.1";  // no relay listens: mail stays in the outbox, where the tests read it
    s.smtp.port = 9;
    s.social.userOf = [](const std::string& token) -> std::optional<std::string> {
        if (token == "token-of-ada") return std::string("100001");
        if (token == "token-of-ben") return std::string("100002");
        return std::nullopt;
    };
    s.social.acceptedInvitees = [](const std::string& user) {
        return user == "100001" ? adasInviteesInGame : std::vector<std::string>{};
    };
    s.social.postOf = [](const std::string& id) -> std::optional<eb::backend::SocialLink::Post> {
        auto it = feedPosts.find(id);
        if (it == feedPosts.end()) return std::nullopt;
        return it->second;
    };
}

class ServiceEconomyTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped()) return;
        h_ = std::make_unique<ServiceHarness>(*db_, economyTweak);
    }
    json record(const ServiceHarness::Player& p) { return h_->get("/v1/players/me/data", p.ticket).body["data"]; }
    long long balance(const ServiceHarness::Player& p) {
        return h_->get("/v1/economy/balance", p.ticket).body.value("balance", -1LL);
    }
    std::vector<eb::storage::Mail> queued() { return h_->service->storage().dueMails(eb::backend::unixNow() + 3600, 100); }
    int mailsQueued() { return int(queued().size()); }
    std::unique_ptr<ServiceHarness> h_;
};

TEST_P(ServiceEconomyTest, ANewAccountStartsWithTheGrantOnce) {
    auto a = h_->guest();
    auto data = record(a);
    EXPECT_EQ(data["Coins"]["value"], "6000");
    EXPECT_EQ(data["Coins"]["permission"], "public");
    EXPECT_EQ(data["Cues"]["value"], "'0'");
    EXPECT_EQ(data["Chats"]["value"], "");
    EXPECT_EQ(data["UsedCue"]["value"], "'0';'0';'0';'0'");
    EXPECT_EQ(balance(a), 6000);

    // Asking for the grant again only answers the balance.
    auto again = h_->post("/v1/economy/new_account", json::object(), a.ticket);
    ASSERT_EQ(again.status, 200) << again.raw;
    EXPECT_FALSE(again.body["applied"].get<bool>());
    EXPECT_EQ(again.body["balance"], 6000);
    auto board = h_->get("/v1/leaderboards/PlayerScore", a.ticket).body["leaderboard"];
    ASSERT_EQ(board.size(), 1u);
    EXPECT_EQ(board[0]["value"], 6000);

    auto tables = h_->get("/v1/economy/tables", a.ticket);
    EXPECT_EQ(tables.body, json::parse(R"({"tables":[{"table":1,"fee":50},{"table":2,"fee":500}]})"));
    EXPECT_EQ(h_->post("/v1/economy/free_coins", json::object(), a.ticket).status, 404);
}

TEST_P(ServiceEconomyTest, ClientWritesOfCoinsAndGoodsAreRefused) {
    auto a = h_->guest();
    for (const char* key : {"Coins", "Cues", "Chats", "UsedCue", "PlayerScore"}) {
        for (const json& value : {json("999999"), json(nullptr)}) {
            auto r = h_->post("/v1/players/me/data", {{"data", {{"PlayerName", "Rook"}, {key, value}}}}, a.ticket);
            EXPECT_EQ(r.status, 403) << key;
            EXPECT_EQ(r.body["error"], "protected_key") << key;
            EXPECT_NE(r.body["message"].get<std::string>().find(key), std::string::npos);
        }
    }
    auto data = record(a);
    EXPECT_FALSE(data.contains("PlayerName"));  // nothing of a refused write is stored
    EXPECT_EQ(data["Coins"]["value"], "6000");
    EXPECT_EQ(data["UsedCue"]["value"], "'0';'0';'0';'0'");
}

TEST_P(ServiceEconomyTest, OnlyDefinedStatisticsExist) {
    auto a = h_->guest();
    struct Case {
        json body;
        int status;
        const char* code;
    };
    for (const auto& c : {Case{json{{"PlayerScore", 99999999}}, 403, "protected_statistic"},
                          Case{json{{"Wins", 3}}, 400, "unknown_statistic"},
                          Case{json{{"Wins", 3}, {"PlayerScore", 1}}, 400, "unknown_statistic"}}) {
        auto r = h_->post("/v1/players/me/statistics", c.body, a.ticket);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(r.body["error"], c.code) << c.body;
    }
    EXPECT_EQ(h_->get("/v1/leaderboards/Wins", a.ticket).status, 404);
    EXPECT_EQ(h_->get("/v1/leaderboards/PlayerScore", a.ticket).body["leaderboard"][0]["value"], 6000);
}

TEST_P(ServiceEconomyTest, TheLedgerNeverGoesBelowZeroAndAppliesAKeyOnce) {
    auto a = h_->guest();
    auto& st = h_->service->storage();
    auto change = [&](const std::string& key, long long amount) {
        return st.applyCoins({a.id, key, "test", amount, 1000, 1000000});
    };
    EXPECT_EQ(change("fee-1", -6001).result, CoinResult::Overdraw);
    auto paid = change("fee-1", -6000);
    EXPECT_EQ(paid.result, CoinResult::Applied);
    EXPECT_EQ(paid.balance, 0);
    EXPECT_EQ(change("fee-1", -6000).result, CoinResult::Repeated);  // the same request again
    EXPECT_EQ(change("fee-1", 50).result, CoinResult::KeyReused);
    EXPECT_EQ(balance(a), 0);
    EXPECT_EQ(record(a)["Coins"]["value"], "0");

    // Changes from many threads at once all count.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) change("prize-" + std::to_string(t) + "-" + std::to_string(i), 7);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(balance(a), 280);
    EXPECT_EQ(h_->get("/v1/leaderboards/PlayerScore", a.ticket).body["leaderboard"][0]["value"], 280);
}

TEST_P(ServiceEconomyTest, ABalanceWrittenBeforeTheLedgerIsKeptAndAMalformedOneCountsAsNothing) {
    auto a = h_->guest();
    auto& st = h_->service->storage();
    struct Case {
        const char* stored;
        long long balance;
    };
    int n = 0;
    for (const auto& c : {Case{"250", 250}, Case{"12abc", 0}, Case{"-40", 0}, Case{"", 0}}) {
        ASSERT_EQ(st.updateData(a.id, {{"Coins", std::string(c.stored)}}, true, 200), eb::storage::DataResult::Ok);
        EXPECT_EQ(balance(a), c.balance) << c.stored;
        auto out = st.applyCoins({a.id, "old-" + std::to_string(n++), "test", 5, 1000, 1000000});
        EXPECT_EQ(out.balance, c.balance + 5) << c.stored;
    }
}

TEST_P(ServiceEconomyTest, AWithdrawalHoldsTheCoinsAndQueuesOneMail) {
    auto a = h_->guest();
    json request{{"idempotency_key", "wd-0001-aaaa"}, {"name", "Ada Rook"}, {"email", "ada@example.org"},
                 {"phone", "+44 20 7946 0000"}, {"amount", 1200}};
    auto small = request;
    small["amount"] = 199;
    EXPECT_EQ(h_->post("/v1/economy/withdrawal", small, a.ticket).body["error"], "amount_too_small");
    auto tooMuch = request;
    tooMuch["amount"] = 6001;
    EXPECT_EQ(h_->post("/v1/economy/withdrawal", tooMuch, a.ticket).body["error"], "insufficient_coins");
    auto badName = request;
    badName["name"] = "Ada\r\nBcc: x@y.z";
    EXPECT_EQ(h_->post("/v1/economy/withdrawal", badName, a.ticket).status, 400);
    EXPECT_EQ(mailsQueued(), 0);

    auto first = h_->post("/v1/economy/withdrawal", request, a.ticket);
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_TRUE(first.body["applied"].get<bool>());
    EXPECT_EQ(first.body["balance"], 4800);
    auto repeat = h_->post("/v1/economy/withdrawal", request, a.ticket);
    EXPECT_FALSE(repeat.body["applied"].get<bool>());
    EXPECT_EQ(repeat.body["balance"], 4800);
    auto mails = queued();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].recipient, "payouts@operator.test");
    EXPECT_EQ(mails[0].subject, "Withdraw");
    EXPECT_EQ(mails[0].body.rfind("Ada Rook ada@example.org +44 20 7946 0000 1200\n", 0), 0u) << mails[0].body;
    EXPECT_NE(mails[0].body.find(a.id), std::string::npos);

    // 4800 left: below the balance a withdrawal needs.
    auto next = request;
    next["idempotency_key"] = "wd-0002-aaaa";
    next["amount"] = 200;
    auto low = h_->post("/v1/economy/withdrawal", next, a.ticket);
    EXPECT_EQ(low.status, 409);
    EXPECT_EQ(low.body["error"], "balance_too_low");
    EXPECT_EQ(mailsQueued(), 1);
    EXPECT_EQ(balance(a), 4800);
}

TEST_P(ServiceEconomyTest, ARefreshTicketSignsInOnceAndSignOutEndsIt) {
    auto a = h_->guest();
    auto issued = h_->post("/v1/auth/refresh-ticket", json::object(), a.ticket);
    ASSERT_EQ(issued.status, 200) << issued.raw;
    std::string ticket = issued.body["refresh_ticket"];
    EXPECT_EQ(h_->get("/v1/economy/balance", ticket).status, 401);  // not a session ticket

    auto refreshed = h_->post("/v1/auth/refresh", {{"refresh_ticket", ticket}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.raw;
    EXPECT_EQ(refreshed.body["player_id"], a.id);
    EXPECT_FALSE(refreshed.body["newly_created"].get<bool>());
    EXPECT_EQ(h_->post("/v1/auth/refresh", {{"refresh_ticket", ticket}}).status, 401);  // used once

    std::string session = refreshed.body["session_ticket"], next = refreshed.body["refresh_ticket"];
    ASSERT_EQ(h_->post("/v1/auth/sign-out", {{"refresh_ticket", next}}, session).status, 200);
    EXPECT_EQ(h_->get("/v1/economy/balance", session).status, 401);
    EXPECT_EQ(h_->post("/v1/auth/refresh", {{"refresh_ticket", next}}).status, 401);
}

TEST_P(ServiceEconomyTest, SocialSignInLinksTheNetworksOwnUserId) {
    auto first = h_->post("/v1/auth/social", {{"access_token", "token-of-ada"}});
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_TRUE(first.body["newly_created"].get<bool>());
    auto second = h_->post("/v1/auth/social", {{"access_token", "token-of-ada"}});
    EXPECT_FALSE(second.body["newly_created"].get<bool>());
    EXPECT_EQ(second.body["player_id"], first.body["player_id"]);
    auto unknown = h_->post("/v1/auth/social", {{"access_token", "made-up"}});
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(unknown.body["error"], "invalid_social_token");
}

TEST_P(ServiceEconomyTest, TheInvitationRewardIsPaidOncePerContactWhoCame) {
    auto ada = h_->post("/v1/auth/social", {{"access_token", "token-of-ada"}});
    ASSERT_EQ(ada.status, 200) << ada.raw;
    const std::string ticket = ada.body["session_ticket"];
    auto invite = [&](const std::string& token, const std::string& t) {
        return h_->post("/v1/economy/friend_invite", {{"access_token", token}}, t);
    };
    adasInviteesInGame.clear();
    // Nobody has come yet: the client's word that it invited someone pays nothing.
    auto none = invite("token-of-ada", ticket);
    ASSERT_EQ(none.status, 200) << none.raw;
    EXPECT_FALSE(none.body["applied"].get<bool>());
    EXPECT_EQ(none.body["balance"], 6000);

    adasInviteesInGame = {"200001", "200002"};
    auto paid = invite("token-of-ada", ticket);
    EXPECT_TRUE(paid.body["applied"].get<bool>());
    EXPECT_EQ(paid.body["rewarded"], 2);
    EXPECT_EQ(paid.body["balance"], 6100);
    // Asking again, or the same contacts reported again, pays nothing more.
    auto again = invite("token-of-ada", ticket);
    EXPECT_FALSE(again.body["applied"].get<bool>());
    EXPECT_EQ(again.body["balance"], 6100);
    adasInviteesInGame.push_back("200003");
    EXPECT_EQ(invite("token-of-ada", ticket).body["balance"], 6150);

    // Another player's token, an unknown token, or no session is refused.
    auto guest = h_->guest();
    struct Case {
        std::string token, ticket;
        int status;
    };
    for (const auto& c : {Case{"token-of-ada", guest.ticket, 403}, Case{"token-of-ben", ticket, 403},
                          Case{"made-up", ticket, 401}, Case{"token-of-ada", "", 401}})
        EXPECT_EQ(invite(c.token, c.ticket).status, c.status) << c.token;
    EXPECT_EQ(balance(guest), 6000);
    adasInviteesInGame.clear();
}

TEST_P(ServiceEconomyTest, TheShareRewardIsPaidOncePerMatchAndOnlyToItsPlayers) {
    auto ada = h_->post("/v1/auth/social", {{"access_token", "token-of-ada"}});
    ASSERT_EQ(ada.status, 200) << ada.raw;
    ServiceHarness::Player a{ada.body["player_id"], ada.body["session_ticket"]};
    auto b = h_->guest();
    auto& st = h_->service->storage();
    // A played match 1 of room "room0123abcd" (its fee is in A's ledger); B did not.
    ASSERT_EQ(st.applyCoins({a.id, "fee-room0123abcd-1", "table_fee", -50, 1000, 1000000}).result, CoinResult::Applied);
    const long long start = balance(a);
    const long long now = eb::backend::unixNow();
    feedPosts = {{"100001_1", {"100001", now - 5}},
                 {"100001_2", {"100001", now - 7200}},
                 {"100002_3", {"100002", now - 5}}};
    // Only a post the network knows, made by A's own linked account lately, is paid for.
    struct Case {
        std::string post;
        int status;
    };
    for (const auto& c : {Case{"100001_9", 404}, Case{"100002_3", 403}, Case{"100001_2", 409}}) {
        auto r = h_->post("/v1/economy/share_reward",
                          {{"post_id", c.post}, {"room_key", "room0123abcd"}, {"match", 1}}, a.ticket);
        EXPECT_EQ(r.status, c.status) << c.post << " " << r.raw;
    }
    EXPECT_EQ(balance(a), start);
    json share{{"post_id", "100001_1"}, {"room_key", "room0123abcd"}, {"match", 1}};
    auto first = h_->post("/v1/economy/share_reward", share, a.ticket);
    ASSERT_EQ(first.status, 200) << first.raw;
    EXPECT_TRUE(first.body["applied"].get<bool>());
    EXPECT_EQ(first.body["balance"], start + 50);
    auto again = h_->post("/v1/economy/share_reward", share, a.ticket);
    EXPECT_EQ(again.status, 200);
    EXPECT_FALSE(again.body["applied"].get<bool>());
    EXPECT_EQ(balance(a), start + 50);
    EXPECT_EQ(h_->post("/v1/economy/share_reward", share, b.ticket).status, 409);
    share["match"] = 2;  // a match A did not play
    EXPECT_EQ(h_->post("/v1/economy/share_reward", share, a.ticket).status, 409);
    share["room_key"] = "x";
    EXPECT_EQ(h_->post("/v1/economy/share_reward", share, a.ticket).status, 400);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ServiceEconomyTest, ::testing::Values("sqlite", "postgres"), eb::testing::kindName);

}  // namespace
