// A room member that stops reading is cut off: when its queue overflows, its
// socket is closed at once; when its writes stall under the queue limit, the
// write time-out closes it. Either way the server lets go of the connection
// (and its kernel buffers) and the room hears that the player left. One that
// only pauses gets its whole backlog, in order, once it reads again.
#include <gtest/gtest.h>

#include <regex>

#include "protocol/realtime_protocol.h"
#include "protocol/value_codec.h"
#include "tests/clients/multiplayer/mp_test_util.h"
#include "tests/support/raw_ws_client.h"
#include "tests/support/realtime_frames.h"

namespace eb::test {
namespace {

using namespace std::chrono_literals;

double metric(const ServerProcess& server, const std::string& name) {
    auto m = httpRequest(server.host(), server.metricsPort(), "GET", "/metrics");
    std::smatch match;
    if (!std::regex_search(m.body, match, std::regex("\\n" + name + " ([0-9.e+]+)"))) return -1;
    return std::stod(match[1]);
}

TEST(SlowReceiver, IsDisconnected) {
    struct Case {
        const char* name;
        int events;  // of 60 kB each, sent to the receiver that does not read
    } cases[] = {
        // Far past the queue limit (8 MB) and any kernel buffers.
        {"queue overflows", 400},
        // 10 MB: above what the kernel holds for one connection, below the
        // kernel's share plus the queue limit.
        {"writes stall", 170},
    };
    for (auto& c : cases) {
        ServerOptions o;
        o.env = {{"EIGHTBALL_REALTIME_WRITE_TIMEOUT_SECONDS", "1"},
                 {"EIGHTBALL_REALTIME_MAX_MESSAGES_PER_SECOND", "100000"},
                 {"EIGHTBALL_REALTIME_BURST_MESSAGES", "100000"}};
        ServerProcess server(o);
        TestPlayer a(server, "A1");
        ASSERT_TRUE(a.connect()) << c.name;
        ASSERT_TRUE(a.client.joinOrCreateRoom("slow", tableRoom(1))) << c.name;
        ASSERT_TRUE(pumpUntil({&a}, [&] { return a.client.inRoom(); })) << c.name;

        auto guest = server.signInGuest("S2");
        RawWsClient slow;
        ASSERT_TRUE(slow.connect(server.host(), server.port())) << c.name;
        ASSERT_TRUE(slow.sendBinary(frameOf(proto::Auth{guest.playerId, "S2", "1.0", {{"Token", guest.realtimeToken}}}) +
                                    frameOf(proto::JoinRoom{"slow"})));
        ASSERT_TRUE(pumpUntil({&a}, [&] { return a.rec.has("entered:S2"); })) << c.name;
        ASSERT_EQ(metric(server, "eightball_websocket_connections"), 2) << c.name;

        // The receiver reads nothing from here on.
        const mp::Value big(mp::Bytes(60 * 1024, 0x78));
        for (int i = 0; i < c.events; ++i) {
            ASSERT_TRUE(a.client.raiseEvent(1, big, mp::ReceiverGroup::Others)) << c.name;
            if (i % 20 == 19) pumpFor({&a}, 20ms);
        }
        EXPECT_TRUE(pumpUntil({&a}, [&] { return a.rec.has("left:S2"); }, 20s)) << c.name << ": " << a.rec.joined();
        bool released = pumpUntil({&a}, [&] { return metric(server, "eightball_websocket_connections") == 1; }, 20s);
        EXPECT_TRUE(released) << c.name << ": the server still holds the receiver's connection";
        EXPECT_TRUE(a.client.inRoom()) << c.name;
        slow.close();
    }
}

TEST(SlowReceiver, GetsItsWholeBacklogInOrderWhenItReadsAgain) {
    // 9 MB of events: more than the kernel buffers of the connection take,
    // so the rest waits in the server's queue (under its 8 MB limit) and goes
    // out in many writes, each taking part of the queue, some only partly
    // written.
    constexpr int kEvents = 150;
    constexpr size_t kBytes = 60 * 1024;
    ServerOptions o;
    o.env = {{"EIGHTBALL_REALTIME_MAX_MESSAGES_PER_SECOND", "100000"}, {"EIGHTBALL_REALTIME_BURST_MESSAGES", "100000"}};
    ServerProcess server(o);
    TestPlayer a(server, "A1");
    ASSERT_TRUE(a.connect());
    ASSERT_TRUE(a.client.joinOrCreateRoom("backlog", tableRoom(1)));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return a.client.inRoom(); }));
    auto guest = server.signInGuest("S2");
    RawWsClient slow;
    ASSERT_TRUE(slow.connect(server.host(), server.port()));
    ASSERT_TRUE(slow.sendBinary(frameOf(proto::Auth{guest.playerId, "S2", "1.0", {{"Token", guest.realtimeToken}}}) +
                                frameOf(proto::JoinRoom{"backlog"})));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return a.rec.has("entered:S2"); }));

    for (int i = 0; i < kEvents; ++i) {
        mp::Value v(mp::Array{mp::Value::int64(i), mp::Value(mp::Bytes(kBytes, static_cast<uint8_t>(i)))});
        ASSERT_TRUE(a.client.raiseEvent(1, v, mp::ReceiverGroup::Others));
        if (i % 20 == 19) pumpFor({&a}, 20ms);
    }
    pumpFor({&a}, 1s);  // the receiver still reads nothing

    int next = 0;
    std::string error;
    while (next < kEvents) {
        auto r = slow.receive(10s);
        ASSERT_TRUE(r.ok) << "after event " << next << (r.closed ? ": closed, " + r.closeReason : ": nothing");
        std::vector<proto::ServerMessage> msgs;
        ASSERT_TRUE(proto::decodeServerFrame(r.data, msgs, error)) << error;
        for (auto& m : msgs) {
            auto* e = std::get_if<proto::Event>(&m);
            if (!e) continue;
            mp::Value v;
            ASSERT_TRUE(mp::decodeValue(e->payload, v));
            auto& parts = v.asArray();
            ASSERT_EQ(parts.size(), 2u);
            ASSERT_EQ(parts[0].asInt64(), next) << "events out of order or lost";
            ASSERT_EQ(parts[1].asBytes(), mp::Bytes(kBytes, static_cast<uint8_t>(next))) << "event " << next;
            ++next;
        }
    }
    EXPECT_TRUE(a.client.inRoom());
    EXPECT_FALSE(a.rec.has("left:S2"));
    slow.close();
}

}  // namespace
}  // namespace eb::test
