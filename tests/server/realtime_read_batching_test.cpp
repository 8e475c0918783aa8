// A connection's input is read in large pieces, each holding many messages
// and often a message cut at its end: every message still reaches the room
// whole and in order, one connection that never stops sending does not hold
// up the others of its thread, and what it sent last is read though nothing
// new arrives after it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "protocol/realtime_protocol.h"
#include "protocol/value_codec.h"
#include "tests/clients/multiplayer/mp_test_util.h"
#include "tests/support/raw_ws_client.h"
#include "tests/support/realtime_frames.h"

namespace eb::test {
namespace {

using namespace std::chrono_literals;

// One WebSocket frame of an event to the others of the room: its number and
// `bytes` bytes of that number.
std::string eventFrame(int i, size_t bytes) {
    std::string payload =
        mp::encodeValue(mp::Value(mp::Array{mp::Value::int64(i), mp::Value(mp::Bytes(bytes, static_cast<uint8_t>(i)))}));
    return binaryFrame(frameOf(proto::RaiseEvent{1, proto::Receivers::Others, payload}));
}

// A server that lets a connection send as fast as it can.
ServerOptions relayServer(std::vector<std::string> args = {}) {
    ServerOptions o;
    o.args = std::move(args);
    o.env = {{"EIGHTBALL_REALTIME_MAX_MESSAGES_PER_SECOND", "1000000000"},
             {"EIGHTBALL_REALTIME_BURST_MESSAGES", "1000000000"}};
    return o;
}

// A raw client signed in as `name` and in `room` (created when `create`).
void joinRaw(ServerProcess& server, RawWsClient& raw, const std::string& name, const std::string& room, bool create) {
    auto guest = server.signInGuest(name);
    ASSERT_TRUE(raw.connect(server.host(), server.port()));
    std::string join = create ? frameOf(proto::CreateRoom{room, {}}) : frameOf(proto::JoinRoom{room});
    ASSERT_TRUE(raw.sendBinary(frameOf(proto::Auth{guest.playerId, name, "1.0", {{"Token", guest.realtimeToken}}}) + join));
    // The answers: signed in, then in the room.
    int answers = 0;
    std::string error;
    while (answers < 2) {
        auto r = raw.receive(5s);
        ASSERT_TRUE(r.ok) << name << ": " << r.closeReason;
        std::vector<proto::ServerMessage> msgs;
        ASSERT_TRUE(proto::decodeServerFrame(r.data, msgs, error)) << error;
        for (auto& m : msgs) {
            ASSERT_FALSE(std::holds_alternative<proto::OpFailed>(m)) << name << ": " << std::get<proto::OpFailed>(m).message;
            if (std::holds_alternative<proto::AuthOk>(m) || std::holds_alternative<proto::Joined>(m)) ++answers;
        }
    }
}

TEST(ReadBatching, MessagesOfOneReadAllArriveInOrder) {
    struct Case {
        const char* name;
        int events;
        size_t bytes;  // of each event
        bool cut;      // the middle event's frame is cut across two writes
    } cases[] = {
        {"many small messages in one write", 300, 20, false},
        {"one message cut across two writes", 300, 20, true},
        // Over 4 buffers of 64 kB: read in several turns, with the others'
        // turns in between, and frames cut at each buffer's end.
        {"more than a few buffers in one write", 400, 1500, false},
    };
    for (auto& c : cases) {
        ServerProcess server(relayServer());
        TestPlayer a(server, "A1");
        ASSERT_TRUE(a.connect()) << c.name;
        ASSERT_TRUE(a.client.joinOrCreateRoom("batch", tableRoom(1))) << c.name;
        ASSERT_TRUE(pumpUntil({&a}, [&] { return a.client.inRoom(); })) << c.name;
        RawWsClient raw;
        joinRaw(server, raw, "R2", "batch", false);
        ASSERT_TRUE(pumpUntil({&a}, [&] { return a.rec.has("entered:R2"); })) << c.name;

        std::string bytes;
        size_t cutAt = 0;
        for (int i = 0; i < c.events; ++i) {
            if (i == c.events / 2) cutAt = bytes.size() + 5;  // past the frame's header, before its payload's end
            bytes += eventFrame(i, c.bytes);
        }
        if (!c.cut) {
            ASSERT_TRUE(raw.sendRaw(bytes)) << c.name;
        } else {
            ASSERT_TRUE(raw.sendRaw(bytes.substr(0, cutAt))) << c.name;
            pumpFor({&a}, 50ms);
            ASSERT_TRUE(raw.sendRaw(bytes.substr(cutAt))) << c.name;
        }
        ASSERT_TRUE(pumpUntil({&a}, [&] { return a.rec.events.size() >= static_cast<size_t>(c.events); }, 10s))
            << c.name << ": " << a.rec.events.size() << " of " << c.events;
        ASSERT_EQ(a.rec.events.size(), static_cast<size_t>(c.events)) << c.name;
        for (int i = 0; i < c.events; ++i) {
            auto& parts = a.rec.events[i].payload.asArray();
            ASSERT_EQ(parts.size(), 2u) << c.name;
            ASSERT_EQ(parts[0].asInt64(), i) << c.name << ": events out of order or lost";
            ASSERT_EQ(parts[1].asBytes(), mp::Bytes(c.bytes, static_cast<uint8_t>(i))) << c.name << ": event " << i;
        }
        EXPECT_TRUE(a.client.inRoom()) << c.name;
    }
}

TEST(ReadBatching, AConnectionThatNeverStopsSendingDoesNotHoldUpItsThread) {
    // One worker thread serves all three connections.
    ServerProcess server(relayServer({"--threads", "1"}));
    TestPlayer a(server, "A1"), b(server, "B2");
    ASSERT_TRUE(a.connect() && b.connect());
    ASSERT_TRUE(a.client.joinOrCreateRoom("match", tableRoom(1)));
    ASSERT_TRUE(pumpUntil({&a}, [&] { return a.client.inRoom(); }));
    ASSERT_TRUE(b.client.joinRoom("match"));
    ASSERT_TRUE(pumpUntil({&a, &b}, [&] { return a.rec.has("entered:B2") && b.client.inRoom(); }));

    // Alone in its room, the flooder's events go to nobody. Small ones, about
    // 1 MB of them a write: the server handles them more slowly than they
    // come, so the flooder's socket is never empty, for up to 20 s.
    RawWsClient flooder;
    joinRaw(server, flooder, "F3", "flood", true);
    std::string burst;
    for (int i = 0; i < 20000; ++i) burst += eventFrame(i, 16);
    std::atomic<bool> stop{false}, failed{false};
    std::atomic<long long> written{0};
    std::thread flood([&] {
        auto end = std::chrono::steady_clock::now() + 20s;
        while (!stop && std::chrono::steady_clock::now() < end) {
            if (!flooder.sendRaw(burst)) {
                failed = true;
                return;
            }
            written += static_cast<long long>(burst.size());
        }
    });
    while (written < 16 * static_cast<long long>(burst.size()) && !failed) std::this_thread::sleep_for(1ms);

    // Meanwhile the match's events go through.
    constexpr int kEvents = 20;
    for (int i = 0; i < kEvents; ++i) {
        ASSERT_TRUE(a.client.raiseEvent(8, mp::Value::int64(i), mp::ReceiverGroup::Others));
        pumpFor({&a, &b}, 5ms);
    }
    bool delivered = pumpUntil({&a, &b}, [&] { return b.rec.events.size() >= kEvents; }, 10s);
    const bool stillFlooding = !failed && !stop;
    const long long before = written;
    pumpFor({&a, &b}, 200ms);
    const bool serverStillReading = written > before;
    stop = true;
    flood.join();
    ASSERT_FALSE(failed) << "the flooder's connection ended";
    // All the flood is read, up to its last message, though nothing new arrives.
    ASSERT_TRUE(flooder.sendRaw(binaryFrame(frameOf(proto::Ping{4242}))));
    bool answered = false;
    std::string error;
    for (auto end = std::chrono::steady_clock::now() + 10s; !answered && std::chrono::steady_clock::now() < end;) {
        auto r = flooder.receive(10s);
        if (!r.ok) break;
        std::vector<proto::ServerMessage> msgs;
        ASSERT_TRUE(proto::decodeServerFrame(r.data, msgs, error)) << error;
        for (auto& m : msgs)
            if (auto* p = std::get_if<proto::Pong>(&m)) answered = answered || p->clientTimeMs == 4242;
    }
    EXPECT_TRUE(answered) << "the end of the flood was never read";
    EXPECT_TRUE(delivered) << b.rec.events.size() << " of " << kEvents << " events while one connection floods";
    EXPECT_TRUE(stillFlooding && serverStillReading) << "the flood was over before the events arrived";
    ASSERT_EQ(b.rec.events.size(), static_cast<size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) EXPECT_EQ(b.rec.events[i].payload.asInt64(), i);
}

}  // namespace
}  // namespace eb::test
