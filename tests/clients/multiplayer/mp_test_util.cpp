#include "tests/clients/multiplayer/mp_test_util.h"

#include <algorithm>

namespace eb::test {

bool Recorder::has(const std::string& entry) const { return std::find(log.begin(), log.end(), entry) != log.end(); }
int Recorder::count(const std::string& entry) const {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}
std::string Recorder::joined() const {
    std::string s;
    for (auto& e : log) s += e + " ";
    return s;
}

TestPlayer::TestPlayer(const ServerProcess& server, const std::string& n)
    : TestPlayer(server.wsUrl(), server.signInGuest(n), n, testClientOptions()) {}

TestPlayer::TestPlayer(const ServerProcess& server, const std::string& n, const mpclient::ClientOptions& options)
    : TestPlayer(server.wsUrl(), server.signInGuest(n), n, options) {}

TestPlayer::TestPlayer(const std::string& u, const GuestSession& guest, const std::string& n,
                       const mpclient::ClientOptions& options)
    : TestPlayer(u, guest.playerId, guest.realtimeToken, n, options) {}

TestPlayer::TestPlayer(const std::string& u, const std::string& id, const std::string& t, const std::string& n,
                       const mpclient::ClientOptions& options)
    : client(options), userId(id), name(n.empty() ? id : n), url(u), token(t) {
    client.addListener(&rec);
    client.addEventListener(&rec);
    mp::AuthValues auth;
    auth.userId = id;
    auth.addParameter("username", id);
    auth.addParameter("Token", t);
    client.setAuthValues(auth);
    client.setNickName(name);
}

TestPlayer::~TestPlayer() {
    client.removeListener(&rec);
    client.removeEventListener(&rec);
}

bool TestPlayer::connect(std::chrono::milliseconds limit) {
    if (!client.connect({url, "1.0"})) return false;
    return pumpUntil({this}, [&] { return rec.has("connected") || client.state() == mp::ClientState::Disconnected; },
                     limit) &&
           rec.has("connected");
}

bool pumpUntil(std::initializer_list<TestPlayer*> players, const std::function<bool()>& pred,
               std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
        for (auto* p : players) p->client.service();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void pumpFor(std::initializer_list<TestPlayer*> players, std::chrono::milliseconds time) {
    pumpUntil(players, [] { return false; }, time);
}

mp::RoomOptions tableRoom(int tbl) {
    mp::RoomOptions o;
    o.maxPlayers = 2;
    o.customRoomProperties = {{"tbl", mp::Value(tbl)}, {"isAvailable", mp::Value(true)}};
    o.customRoomPropertiesForLobby = {"tbl", "isAvailable"};
    return o;
}

mp::Properties tableFilter(int tbl) { return {{"tbl", mp::Value(tbl)}, {"isAvailable", mp::Value(true)}}; }

}  // namespace eb::test
