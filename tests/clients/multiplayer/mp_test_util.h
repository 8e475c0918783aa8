#pragma once
// Players for end-to-end tests: a real MultiplayerClient against a real
// eightball-server, with every callback recorded, serviced like a game's frame
// loop by pumpUntil(). A player made from a server signs in as a guest through
// the backend and connects with the backend's realtime token, as the game
// does; its name is its nickname, which the recorder logs ("entered:B2").
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "clients/multiplayer/multiplayer_client.h"
#include "tests/support/server_process.h"

namespace eb::test {

struct ReceivedEvent {
    uint8_t code;
    mp::Value payload;
    int sender;
};

class Recorder : public mp::MultiplayerListener, public mp::EventListener {
public:
    void onConnectedToMaster() override { add("connected"); }
    void onJoinedLobby() override { add("lobby"); }
    void onJoinRandomFailed(mp::ErrorCode c, const std::string&) override { add("randomFailed:" + std::to_string(int(c))); }
    void onCreatedRoom() override { add("created"); }
    void onCreateRoomFailed(mp::ErrorCode c, const std::string&) override { add("createFailed:" + std::to_string(int(c))); }
    void onJoinedRoom() override { add("joined"); }
    void onJoinRoomFailed(mp::ErrorCode c, const std::string& m) override {
        add("joinFailed:" + std::to_string(int(c)));
        lastMessage = m;
    }
    void onPlayerEnteredRoom(const mp::Player& p) override { add("entered:" + p.nickName); }
    void onPlayerLeftRoom(const mp::Player& p) override { add("left:" + p.nickName); }
    void onLeftRoom() override { add("leftRoom"); }
    void onRoomPropertiesUpdate(const mp::Properties&) override { add("props"); }
    void onRoomResumed() override { add("resumed"); }
    void onResumeFailed(mp::ErrorCode c, const std::string& m) override {
        add("resumeFailed:" + std::to_string(int(c)));
        lastMessage = m;
    }
    void onDisconnected(mp::DisconnectCause c, const std::string& detail) override {
        add(std::string("disconnected:") + mp::toString(c));
        lastMessage = detail;
    }
    void onEvent(uint8_t code, const mp::Value& payload, int sender) override { events.push_back({code, payload, sender}); }

    bool has(const std::string& entry) const;
    int count(const std::string& entry) const;
    std::string joined() const;  // the log for failure messages

    std::vector<std::string> log;
    std::vector<ReceivedEvent> events;
    std::string lastMessage;

private:
    void add(std::string e) { log.push_back(std::move(e)); }
};

inline mpclient::ClientOptions testClientOptions() {
    mpclient::ClientOptions o;
    o.pingIntervalMs = 250;
    return o;
}

class TestPlayer {
public:
    // Signs in as guest `name` (the custom id and the nickname).
    TestPlayer(const ServerProcess& server, const std::string& name);
    // ... with client options of its own (kept seats, say).
    TestPlayer(const ServerProcess& server, const std::string& name, const mpclient::ClientOptions& options);
    // Connects with the given user id and token; the nickname is `name`, or the user id.
    TestPlayer(const std::string& url, const std::string& userId, const std::string& token, const std::string& name = "",
               const mpclient::ClientOptions& options = testClientOptions());
    ~TestPlayer();

    // Connects and waits for the master connection; false on failure or time-out.
    bool connect(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Pings four times as often as the game's client: some tests run the
    // server with a 1.5 s idle time-out, and a loaded CI machine can delay a
    // ping by more than the half second that a 1 s interval would leave.
    mpclient::MultiplayerClient client;
    Recorder rec;
    std::string userId;  // the backend's player id
    std::string name;
    std::string url, token;

private:
    TestPlayer(const std::string& url, const GuestSession& guest, const std::string& name,
               const mpclient::ClientOptions& options);
};

// Services every player (as a frame loop would) until pred() holds or the limit passes.
bool pumpUntil(std::initializer_list<TestPlayer*> players, const std::function<bool()>& pred,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
// Services for a while regardless.
void pumpFor(std::initializer_list<TestPlayer*> players, std::chrono::milliseconds time);

mp::RoomOptions tableRoom(int tbl);  // the game's matchmaking room: "tbl" and "isAvailable" in the lobby
mp::Properties tableFilter(int tbl);

}  // namespace eb::test
