// Rooms across eightball-server nodes on one PostgreSQL schema and one Redis:
// a random join pairs players connected to different nodes, a room made on
// one node is joined by name from the other, the lobby counts every node's
// players, and a node killed mid-match loses only its own rooms, whose paid
// matches another node settles once by the leaving rules, the ledger exact.
// Needs EB_TEST_PG_URL and EB_TEST_REDIS (scripts/test starts both).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "tests/clients/multiplayer/mp_test_util.h"
#include "protocol/realtime_protocol.h"
#include "tests/server/cluster_fixture.h"
#include "tests/support/raw_ws_client.h"
#include "tests/support/realtime_frames.h"

namespace eb {
namespace {

using namespace std::chrono_literals;
using test::pumpFor;
using test::pumpUntil;
using test::TestPlayer;

constexpr long long kStart = 1000, kFee = 100, kPrize = 160;
constexpr uint8_t kReady = 199, kOutcome = 196, kStrike = 0, kStrikerWon = 19;

class RealtimeClusterTest : public test::ClusterFixture {
protected:
    RealtimeClusterTest() : ClusterFixture("rc_") {}
    std::vector<std::unique_ptr<test::ServerProcess>> nodes_;

    void TearDown() override {
        nodes_.clear();
        ClusterFixture::TearDown();
    }
    test::ServerProcess& node(const std::string& id) {
        test::ServerOptions o = nodeOptions(id);
        o.env.push_back({"EIGHTBALL_ECONOMY_INITIAL_COINS", std::to_string(kStart)});
        o.env.push_back({"EIGHTBALL_ECONOMY_TABLES", "1:100"});
        nodes_.push_back(std::make_unique<test::ServerProcess>(o));
        return *nodes_.back();
    }
    long long balanceOf(const test::ServerProcess& on, const std::string& label) {
        auto session = on.signInGuest(label);
        auto r = test::httpRequest(on.host(), on.port(), "GET", "/v1/economy/balance", "",
                                   {"Authorization: Bearer " + session.sessionTicket});
        if (r.status != 200) throw std::runtime_error("balance: " + std::to_string(r.status) + " " + r.body);
        return nlohmann::json::parse(r.body).at("balance").get<long long>();
    }
};

std::string roomOf(TestPlayer& p) {
    auto r = p.client.currentRoom();
    return r ? r->name : "";
}

int readies(TestPlayer& p) {
    int n = 0;
    for (auto& e : p.rec.events) n += e.code == kReady;
    return n;
}

// Both fees of the room's first match taken.
void ready(TestPlayer& a, TestPlayer& b) {
    ASSERT_TRUE(a.client.raiseEvent(kReady, mp::Value(std::string("0-0")), mp::ReceiverGroup::All));
    ASSERT_TRUE(b.client.raiseEvent(kReady, mp::Value(std::string("0-0")), mp::ReceiverGroup::All));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return readies(a) == 2 && readies(b) == 2; }));
}

TEST_F(RealtimeClusterTest, ARandomJoinPairsPlayersOfTwoNodesAndTheLobbyCountsBoth) {
    auto& na = node("node-a");
    auto& nb = node("node-b");
    TestPlayer a(na, "RcA1"), b(nb, "RcB1");
    ASSERT_TRUE(a.connect() && b.connect());
    ASSERT_TRUE(a.client.joinRandomOrCreateRoom(test::tableFilter(1), test::tableRoom(1)));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return a.client.inRoom(); }));
    // b, on the other node, is sent to a's node and joins a's room there.
    ASSERT_TRUE(b.client.joinRandomOrCreateRoom(test::tableFilter(1), test::tableRoom(1)));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return b.client.inRoom() && a.client.playerCount() == 2; }))
        << b.rec.joined() << nb.log();
    EXPECT_EQ(roomOf(b), roomOf(a));
    EXPECT_FALSE(b.rec.has("created"));
    EXPECT_EQ(b.rec.count("connected"), 1) << "the move to the other node is not a new connection to the game";
    ASSERT_TRUE(b.client.raiseEvent(7, mp::Value(42), mp::ReceiverGroup::Others));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return !a.rec.events.empty(); }));
    EXPECT_EQ(a.rec.events.back().payload.asInt(), 42);
    // Another tier's seeker on b's node finds nothing to join.
    TestPlayer c(nb, "RcC1");
    ASSERT_TRUE(c.connect());
    ASSERT_TRUE(c.client.joinRandomRoom(test::tableFilter(2)));
    ASSERT_TRUE(pumpUntil({&c}, [&] { return c.rec.has("randomFailed:10"); })) << c.rec.joined();
    // The lobby counts the players of both nodes: c and d here, a and b on a's node.
    TestPlayer d(nb, "RcD1");
    ASSERT_TRUE(d.connect());
    EXPECT_TRUE(pumpUntil({&a, &b, &c, &d}, [&] { return d.client.countOfPlayers() == 4; }, 5s))
        << d.client.countOfPlayers();
    EXPECT_GE(d.client.countOfRooms(), 1);
}

TEST_F(RealtimeClusterTest, ARoomOfOneNodeIsJoinedByNameFromTheOther) {
    auto& na = node("node-a");
    auto& nb = node("node-b");
    TestPlayer a(na, "RcA2"), b(nb, "RcB2"), c(nb, "RcC2"), d(na, "RcD2"), e(nb, "RcE2");
    ASSERT_TRUE(a.connect() && b.connect() && c.connect() && d.connect() && e.connect());
    const std::string name = "named-" + test::randomName(8);
    ASSERT_TRUE(a.client.createRoom(name, test::tableRoom(3)));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return a.client.inRoom(); }));
    // The name is the cluster's: the other node does not make a second room of it.
    ASSERT_TRUE(c.client.createRoom(name, test::tableRoom(3)));
    ASSERT_TRUE(pumpUntil({&c}, [&] { return c.rec.has("createFailed:9"); })) << c.rec.joined();
    ASSERT_TRUE(b.client.joinRoom(name));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return b.client.inRoom() && a.client.playerCount() == 2; }))
        << b.rec.joined() << nb.log();
    EXPECT_EQ(roomOf(b), name);
    // Two players asking for one fresh name from two nodes meet in one room.
    const std::string invite = "invite-" + test::randomName(8);
    ASSERT_TRUE(d.client.joinOrCreateRoom(invite, test::tableRoom(3)));
    ASSERT_TRUE(e.client.joinOrCreateRoom(invite, test::tableRoom(3)));
    ASSERT_TRUE(pumpUntil({&d, &e}, [&] { return d.client.playerCount() == 2 && e.client.playerCount() == 2; }))
        << d.rec.joined() << " / " << e.rec.joined();
    EXPECT_EQ(roomOf(d), invite);
    EXPECT_EQ(roomOf(e), invite);
}

TEST_F(RealtimeClusterTest, PlayersOfTwoNodesRacingForOneSeatGetOneEach) {
    auto& na = node("node-a");
    auto& nb = node("node-b");
    std::vector<std::unique_ptr<TestPlayer>> players;
    for (int i = 0; i < 8; ++i)
        players.push_back(std::make_unique<TestPlayer>(i % 2 ? nb : na, "RcR" + std::to_string(i)));
    for (auto& p : players) ASSERT_TRUE(p->connect());
    // Four waiting rooms, then eight seekers at once, half on each node:
    // four of them are seated, one to a room, the others find nothing.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(players[i]->client.createRoom("", test::tableRoom(4)));
        ASSERT_TRUE(pumpUntil({players[i].get()}, [&] { return players[i]->client.inRoom(); }));
    }
    std::vector<std::unique_ptr<TestPlayer>> seekers;
    for (int i = 0; i < 8; ++i)
        seekers.push_back(std::make_unique<TestPlayer>(i % 2 ? nb : na, "RcS" + std::to_string(i)));
    for (auto& p : seekers) ASSERT_TRUE(p->connect());
    for (auto& p : seekers) ASSERT_TRUE(p->client.joinRandomRoom(test::tableFilter(4)));
    auto settled = [&] {
        for (auto& p : seekers)
            if (!p->client.inRoom() && !p->rec.has("randomFailed:10")) return false;
        return true;
    };
    std::vector<TestPlayer*> all;
    for (auto& p : players) all.push_back(p.get());
    for (auto& p : seekers) all.push_back(p.get());
    auto until = std::chrono::steady_clock::now() + 10s;
    while (!settled() && std::chrono::steady_clock::now() < until)
        for (auto* p : all) {
            p->client.service();
            std::this_thread::sleep_for(1ms);
        }
    for (int i = 0; i < 20; ++i)
        for (auto* p : all) p->client.service();
    int seated = 0, unmatched = 0;
    std::set<std::string> rooms;
    for (auto& p : seekers) {
        if (p->client.inRoom()) {
            ++seated;
            rooms.insert(roomOf(*p));
        }
        unmatched += p->rec.has("randomFailed:10");
    }
    EXPECT_EQ(seated, 4);
    EXPECT_EQ(unmatched, 4) << "a seeker was sent to a seat that was not free";
    EXPECT_EQ(rooms.size(), 4u) << "two seekers were given one seat";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(players[i]->client.playerCount(), 2) << players[i]->rec.joined();
}

TEST_F(RealtimeClusterTest, AKilledNodesPaidMatchesAreSettledOnceByTheOthers) {
    auto& na = node("node-a");
    auto& nb = node("node-b");
    auto& nc = node("node-c");
    // On a's node: a decided match (A judged and reported its win) and an
    // undecided one, whose D came in by b's node and keeps its seat.
    auto keeping = test::testClientOptions();
    keeping.keepSeats = true;
    TestPlayer a(na, "RcKA"), b(na, "RcKB"), c(na, "RcKC"), d(nb, "RcKD", keeping);
    // On b's node: a match that goes on.
    TestPlayer e(nb, "RcKE"), f(nb, "RcKF");
    for (auto* p : {&a, &b, &c, &d, &e, &f}) ASSERT_TRUE(p->connect());
    auto meet = [&](TestPlayer& x, TestPlayer& y) {
        ASSERT_TRUE(x.client.createRoom("", test::tableRoom(1)));
        ASSERT_TRUE(pumpUntil({&x}, [&] { return x.client.inRoom(); }));
        ASSERT_TRUE(y.client.joinRoom(roomOf(x)));
        ASSERT_TRUE(pumpUntil({&x, &y}, [&] { return x.client.playerCount() == 2 && y.client.inRoom(); }))
            << y.rec.joined();
        ready(x, y);
    };
    meet(a, b);
    meet(c, d);
    meet(e, f);
    d.client.holdSeat(true);
    ASSERT_TRUE(pumpUntil({&c, &d}, [&] { return d.client.seatHeld(); }));
    const std::string roomAB = roomOf(a), roomCD = roomOf(c);
    ASSERT_TRUE(a.client.raiseEvent(kStrike, mp::Value(mp::Array{}), mp::ReceiverGroup::All));
    ASSERT_TRUE(a.client.raiseEvent(kStrikerWon, mp::Value(), mp::ReceiverGroup::Others));
    mp::Map won{{"match", mp::Value(1)}, {"winner", mp::Value(a.client.localPlayer()->actorNumber)},
                {"reason", mp::Value(std::string("8 ball potted"))}};
    ASSERT_TRUE(a.client.raiseEvent(kOutcome, mp::Value(std::move(won)), mp::ReceiverGroup::Others));
    ASSERT_TRUE(c.client.raiseEvent(kStrike, mp::Value(mp::Array{}), mp::ReceiverGroup::All));
    pumpFor({&a, &b, &c, &d}, 300ms);
    na.kill(SIGKILL);
    // D asks for its seat again and again (its room's node, then the one it
    // came in by, in turn) until a node can say what became of the match.
    {
        auto until = std::chrono::steady_clock::now() + 15s;
        auto nextTry = std::chrono::steady_clock::now();
        while (!d.rec.has("resumeFailed:" + std::to_string(int(mp::ErrorCode::RoomClosed))) &&
               !d.rec.has("resumeFailed:" + std::to_string(int(mp::ErrorCode::ResumeRefused))) &&
               std::chrono::steady_clock::now() < until) {
            pumpFor({&d}, 50ms);
            if (d.client.state() == mp::ClientState::Disconnected && d.client.canResumeRoom() &&
                std::chrono::steady_clock::now() >= nextTry) {
                d.client.resumeRoom();
                nextTry = std::chrono::steady_clock::now() + 250ms;
            }
        }
        EXPECT_TRUE(d.rec.has("resumeFailed:" + std::to_string(int(mp::ErrorCode::RoomClosed)))) << d.rec.joined();
        EXPECT_NE(d.rec.lastMessage.find("before the match was decided"), std::string::npos) << d.rec.lastMessage;
    }
    // Its players lose their connection; the other node's match goes on.
    ASSERT_TRUE(pumpUntil({&a, &b, &e, &f}, [&] { return !a.client.isConnected() && !b.client.isConnected(); }));
    ASSERT_TRUE(e.client.raiseEvent(9, mp::Value(1), mp::ReceiverGroup::Others));
    ASSERT_TRUE(pumpUntil({&e, &f}, [&] { return !f.rec.events.empty() && f.rec.events.back().code == 9; }));
    // Within the liveness lifetime and a sweep, one of the two living nodes
    // settles: A is paid its prize once, C's and D's stakes come back.
    auto expected = [&] {
        return balanceOf(nb, "RcKA") == kStart - kFee + kPrize && balanceOf(nb, "RcKC") == kStart &&
               balanceOf(nb, "RcKD") == kStart;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kTtlSeconds * 3);
    while (!expected() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(expected()) << nb.log() << nc.log();
    std::this_thread::sleep_for(std::chrono::seconds(kTtlSeconds));  // the slower node's sweeps too
    EXPECT_EQ(balanceOf(nc, "RcKA"), kStart - kFee + kPrize);
    EXPECT_EQ(balanceOf(nc, "RcKB"), kStart - kFee);
    EXPECT_EQ(balanceOf(nc, "RcKC"), kStart);
    EXPECT_EQ(balanceOf(nc, "RcKD"), kStart);
    EXPECT_EQ(balanceOf(nc, "RcKE"), kStart - kFee) << "a living node's match was settled";
    const auto logs = nb.log() + nc.log();
    size_t settledLines = 0;
    for (size_t at = logs.find("(its node lost)"); at != std::string::npos; at = logs.find("(its node lost)", at + 1))
        ++settledLines;
    EXPECT_EQ(settledLines, 2u) << "each lost match is settled by one node, once";

    // Players sent to a living node to take their seats back are told at once
    // how their lost match was settled instead of waiting out the seat's window.
    struct Case {
        std::string label, room, told;
    };
    for (const auto& c : {Case{"RcKB", roomAB, "settled: RcKA won 160 coins"},
                          Case{"RcKC", roomCD, "before the match was decided; the stakes of 100 coins"}}) {
        auto session = nb.signInGuest(c.label);
        test::RawWsClient raw;
        ASSERT_TRUE(raw.connect(nb.host(), nb.port()));
        ASSERT_TRUE(raw.sendBinary(
            test::frameOf(proto::Auth{session.playerId, c.label, "1.0",
                                      {{"username", session.playerId}, {"Token", session.realtimeToken}, {"resume", "1"}}}) +
            test::frameOf(proto::ResumeSeat{c.room, "seat-token-of-the-lost-node", 0})));
        std::vector<proto::ServerMessage> got;
        while (got.size() < 2) {
            auto r = raw.receive(5s);
            ASSERT_TRUE(r.ok) << "no answer to the resume of " << c.label;
            std::string err;
            ASSERT_TRUE(proto::decodeServerFrame(r.data, got, err)) << err;
        }
        ASSERT_TRUE(std::holds_alternative<proto::AuthOk>(got[0]));
        auto* refused = std::get_if<proto::OpFailed>(&got[1]);
        ASSERT_TRUE(refused) << c.label;
        EXPECT_EQ(refused->code, proto::ErrorCode::RoomClosed) << c.label;
        EXPECT_NE(refused->message.find(c.told), std::string::npos) << refused->message;
    }
    EXPECT_EQ(balanceOf(nb, "RcKC"), kStart) << "asking changes nothing";
}

}  // namespace
}  // namespace eb
