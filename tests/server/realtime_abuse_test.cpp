// Bad clients get a clear error or a close with a reason, and the server keeps
// serving the players of a running match meanwhile.
#include <gtest/gtest.h>

#include <optional>

#include "clients/multiplayer/multiplayer_client.h"
#include "protocol/realtime_protocol.h"
#include "server/common/token.h"
#include "tests/clients/multiplayer/mp_test_util.h"
#include "tests/support/raw_ws_client.h"
#include "tests/support/realtime_frames.h"

namespace eb::test {
namespace {

using namespace std::chrono_literals;

std::string authFrame(const std::string& user, const std::string& token) {
    return frameOf(proto::Auth{user, user, "1.0", {{"username", user}, {"Token", token}}});
}

class RealtimeAbuse : public ::testing::Test {
protected:
    void SetUp() override {
        ServerOptions o;
        o.env = {{"EIGHTBALL_REALTIME_MAX_MESSAGES_PER_SECOND", "100"},
                 {"EIGHTBALL_REALTIME_BURST_MESSAGES", "200"},
                 {"EIGHTBALL_REALTIME_AUTH_TIMEOUT_SECONDS", "1"},
                 {"EIGHTBALL_REALTIME_TICK_MS", "50"}};
        server = std::make_unique<ServerProcess>(o);
        a = std::make_unique<TestPlayer>(*server, "A1");
        b = std::make_unique<TestPlayer>(*server, "B2");
        ASSERT_TRUE(a->connect() && b->connect());
        ASSERT_TRUE(a->client.joinOrCreateRoom("match", tableRoom(1)));
        ASSERT_TRUE(pumpUntil({a.get()}, [&] { return a->client.inRoom(); }));
        ASSERT_TRUE(b->client.joinRoom("match"));
        ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return a->rec.has("entered:B2") && b->client.inRoom(); }));
        c = server->signInGuest("C3");
    }

    // The match goes on: an event from A reaches B.
    void expectMatchStillServed(const std::string& after) {
        size_t before = b->rec.events.size();
        ASSERT_TRUE(a->client.raiseEvent(8, mp::Value(Vec3{1, 2, 0}), mp::ReceiverGroup::Others)) << after;
        EXPECT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return b->rec.events.size() == before + 1; }, 3s)) << after;
        EXPECT_TRUE(a->client.inRoom() && b->client.inRoom()) << after;
    }

    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<TestPlayer> a, b;
    GuestSession c;  // signed in, not connected
};

TEST_F(RealtimeAbuse, BadClientsAreTurnedAwayClearly) {
    std::string ping = frameOf(proto::Ping{1});
    std::string floodFrame;  // many messages in one frame count one by one
    for (int i = 0; i < 300; ++i) floodFrame += ping;
    std::string good = authFrame(c.playerId, c.realtimeToken);
    std::vector<std::string> floodFrames(400, ping);
    floodFrames.insert(floodFrames.begin(), good);
    std::string randomJoins = good;  // a random join counts as many messages: five pass the burst of 200
    for (int i = 0; i < 5; ++i) randomJoins += frameOf(proto::JoinRandom{{{"tbl", mp::Value(9)}}});
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        uint16_t closeCode;
        std::string reason;                  // part of the close reason
        std::optional<proto::ErrorCode> error;  // the error message sent before the close
    } cases[] = {
        {"bad token", {authFrame(c.playerId, "garbage")}, proto::close_code::InvalidAuthentication, "malformed token",
         proto::ErrorCode::InvalidAuthentication},
        {"token signed with another secret",
         {authFrame(c.playerId, token::make("some-other-secret-some-other-secret", c.playerId, "realtime", 60s))},
         proto::close_code::InvalidAuthentication, "bad token signature", proto::ErrorCode::InvalidAuthentication},
        {"token of another user", {authFrame(c.playerId, a->token)}, proto::close_code::InvalidAuthentication,
         "another user", proto::ErrorCode::InvalidAuthentication},
        {"expired token", {authFrame(c.playerId, server->forgeToken(c.playerId, -10s))}, proto::close_code::TokenExpired,
         "token expired", proto::ErrorCode::TokenExpired},
        {"malformed frame", {std::string("\xc1\xc1 not msgpack")}, proto::close_code::Malformed, "malformed message",
         proto::ErrorCode::MalformedMessage},
        {"malformed frame after authentication", {good, std::string("\x92\x06\x07")}, proto::close_code::Malformed,
         "malformed message", proto::ErrorCode::MalformedMessage},
        {"frame before authentication", {frameOf(proto::JoinRoom{"match"})}, proto::close_code::NotAuthenticated,
         "not authenticated", proto::ErrorCode::NotAuthenticated},
        {"oversized frame", {std::string(64 * 1024 + 1, '\x90')}, proto::close_code::TooBig, "", std::nullopt},
        {"flood of frames", floodFrames, proto::close_code::Flood, "flood",
         proto::ErrorCode::Flood},
        {"flood in one frame", {good, floodFrame}, proto::close_code::Flood, "flood", proto::ErrorCode::Flood},
        {"random joins", {randomJoins}, proto::close_code::Flood, "flood", proto::ErrorCode::Flood},
        {"no authentication", {}, proto::close_code::AuthTimeout, "authentication time-out", std::nullopt},
    };
    for (auto& c : cases) {
        RawWsClient raw;
        ASSERT_TRUE(raw.connect(server->host(), server->port())) << c.name;
        for (auto& f : c.frames)
            if (!raw.sendBinary(f)) break;  // the server may already have closed
        std::optional<proto::ErrorCode> gotError;
        WsReceived r;
        for (int i = 0; i < 500; ++i) {
            r = raw.receive(3s);
            if (!r.ok) break;
            std::vector<proto::ServerMessage> msgs;
            std::string err;
            proto::decodeServerFrame(r.data, msgs, err);
            for (auto& m : msgs)
                if (auto* e = std::get_if<proto::Error>(&m)) gotError = e->code;
        }
        EXPECT_TRUE(r.closed) << c.name;
        EXPECT_EQ(r.closeCode, c.closeCode) << c.name << ": " << r.closeReason;
        EXPECT_NE(r.closeReason.find(c.reason), std::string::npos) << c.name << ": " << r.closeReason;
        EXPECT_EQ(gotError, c.error) << c.name;
        expectMatchStillServed(c.name);
    }
    auto m = httpRequest(server->host(), server->metricsPort(), "GET", "/metrics");
    EXPECT_NE(m.body.find("eightball_errors_total{kind=\"oversized\"} 1"), std::string::npos) << m.body;
    EXPECT_NE(m.body.find("eightball_errors_total{kind=\"flood\"} 3"), std::string::npos);
    EXPECT_NE(m.body.find("eightball_errors_total{kind=\"malformed\"} 2"), std::string::npos);
}

TEST_F(RealtimeAbuse, RequestErrorsDoNotCloseTheConnection) {
    RawWsClient raw;
    ASSERT_TRUE(raw.connect(server->host(), server->port()));
    std::string f = authFrame(c.playerId, c.realtimeToken);
    f += frameOf(proto::JoinRoom{"match"});                              // full
    f += frameOf(proto::LeaveRoom{});                                    // not in a room
    f += frameOf(proto::RaiseEvent{200, proto::Receivers::All, "\xc0"});  // reserved code
    f += frameOf(proto::Ping{42});
    ASSERT_TRUE(raw.sendBinary(f));
    std::vector<proto::ServerMessage> got;
    while (got.size() < 5) {
        auto r = raw.receive(3s);
        ASSERT_TRUE(r.ok);
        std::string err;
        ASSERT_TRUE(proto::decodeServerFrame(r.data, got, err)) << err;
    }
    ASSERT_EQ(got.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<proto::AuthOk>(got[0]));
    EXPECT_EQ(std::get<proto::OpFailed>(got[1]).code, proto::ErrorCode::RoomFull);
    EXPECT_EQ(std::get<proto::OpFailed>(got[1]).message, "room full");
    EXPECT_EQ(std::get<proto::OpFailed>(got[2]).code, proto::ErrorCode::NotInRoom);
    EXPECT_EQ(std::get<proto::OpFailed>(got[3]).code, proto::ErrorCode::InvalidArgument);
    EXPECT_EQ(std::get<proto::Pong>(got[4]).clientTimeMs, 42);
    EXPECT_EQ(a->client.playerCount(), 2);
}

TEST_F(RealtimeAbuse, LongMessagesArriveWholeFromFragments) {
    // The test client splits messages past a few kilobytes into fragments.
    RawWsClient raw;
    ASSERT_TRUE(raw.connect(server->host(), server->port()));
    proto::RoomOptions o;
    o.props = {{"note", mp::Value(std::string(12000, 'n'))}};
    ASSERT_TRUE(raw.sendBinary(authFrame(c.playerId, c.realtimeToken) + frameOf(proto::CreateRoom{"long", o})));
    std::vector<proto::ServerMessage> got;
    while (got.size() < 2) {
        auto r = raw.receive(3s);
        ASSERT_TRUE(r.ok);
        std::string err;
        ASSERT_TRUE(proto::decodeServerFrame(r.data, got, err)) << err;
    }
    auto* joined = std::get_if<proto::Joined>(&got[1]);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->room.props.at("note"), mp::Value(std::string(12000, 'n')));
}

TEST_F(RealtimeAbuse, OnlyTheMasterChangesOrClosesTheRoom) {
    ASSERT_TRUE(a->client.isMasterClient());
    ASSERT_FALSE(b->client.isMasterClient());
    ASSERT_TRUE(b->client.setRoomProperties({{"tbl", mp::Value(7)}}));
    ASSERT_TRUE(b->client.setRoomOpen(false));
    // The master's own change afterwards is the only one anybody hears of.
    ASSERT_TRUE(a->client.setRoomProperties({{"isAvailable", mp::Value(false)}}));
    ASSERT_TRUE(pumpUntil({a.get(), b.get()}, [&] { return a->rec.has("props") && b->rec.has("props"); }));
    pumpFor({a.get(), b.get()}, 200ms);
    EXPECT_EQ(a->rec.count("props"), 1);
    EXPECT_EQ(b->rec.count("props"), 1);
    auto room = a->client.currentRoom();
    ASSERT_TRUE(room);
    EXPECT_EQ(room->customProperties.at("tbl"), mp::Value(1));
    EXPECT_EQ(room->customProperties.at("isAvailable"), mp::Value(false));
    EXPECT_TRUE(room->isOpen);
    expectMatchStillServed("after the refused changes");
}

TEST_F(RealtimeAbuse, MalformedFramesDoNotFillTheLog) {
    const int connections = 60;
    for (int i = 0; i < connections; ++i) {
        RawWsClient raw;
        ASSERT_TRUE(raw.connect(server->host(), server->port()));
        ASSERT_TRUE(raw.sendBinary(std::string("\xc1 garbage")));
        EXPECT_EQ(raw.receiveUntilClosed().closeCode, proto::close_code::Malformed);
    }
    auto log = server->log();
    int lines = 0;
    for (auto p = log.find("malformed frame"); p != std::string::npos; p = log.find("malformed frame", p + 1)) ++lines;
    EXPECT_GT(lines, 0) << log;
    EXPECT_LT(lines, connections) << "every malformed frame was logged";
}

TEST_F(RealtimeAbuse, SecondConnectionOfAUserReplacesTheFirst) {
    RawWsClient first;
    ASSERT_TRUE(first.connect(server->host(), server->port()));
    ASSERT_TRUE(first.sendBinary(authFrame(c.playerId, c.realtimeToken)));
    ASSERT_TRUE(first.receive().ok);
    RawWsClient second;
    ASSERT_TRUE(second.connect(server->host(), server->port()));
    auto again = server->signInGuest("C3");  // the same account signing in again
    ASSERT_EQ(again.playerId, c.playerId);
    ASSERT_TRUE(second.sendBinary(authFrame(again.playerId, again.realtimeToken)));
    ASSERT_TRUE(second.receive().ok);
    auto end = first.receiveUntilClosed();
    EXPECT_EQ(end.closeCode, proto::close_code::Replaced);
}

}  // namespace
}  // namespace eb::test
