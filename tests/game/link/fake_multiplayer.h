#pragma once
// A multiplayer client without a network for the link's tests: this device
// is actor 1 in a room with the opponent, actor 2; raised events are recorded.
#include <vector>

#include "platform/multiplayer.h"

namespace eb::game::testing {

class FakeMultiplayer : public mp::Multiplayer {
public:
    struct Raised {
        std::uint8_t code;
        mp::Value payload;
        mp::ReceiverGroup receivers;
    };
    std::vector<Raised> raised;
    int flushes = 0;
    bool inRoom_ = true;
    std::vector<mp::EventListener*> eventListeners;
    std::vector<mp::Player> others{{2, "opponent", "opponent", false, false}};

    void addListener(mp::MultiplayerListener*) override {}
    void removeListener(mp::MultiplayerListener*) override {}
    void addEventListener(mp::EventListener* l) override { eventListeners.push_back(l); }
    void removeEventListener(mp::EventListener* l) override { std::erase(eventListeners, l); }
    void setAuthValues(mp::AuthValues a) override { auth_ = std::move(a); }
    const mp::AuthValues& authValues() const override { return auth_; }
    void setNickName(const std::string& n) override { nick_ = n; }
    const std::string& nickName() const override { return nick_; }
    bool connect(const mp::ConnectSettings&) override { return true; }
    void disconnect() override {}
    mp::ClientState state() const override { return mp::ClientState::Joined; }
    bool isConnected() const override { return true; }
    bool isConnectedAndReady() const override { return true; }
    int countOfPlayers() const override { return 2; }
    int countOfRooms() const override { return 1; }
    bool joinLobby() override { return true; }
    bool inLobby() const override { return false; }
    bool joinRandomRoom(const mp::Properties&) override { return true; }
    bool createRoom(const std::string&, const mp::RoomOptions&) override { return true; }
    bool joinRoom(const std::string&) override { return true; }
    bool joinOrCreateRoom(const std::string&, const mp::RoomOptions&) override { return true; }
    bool leaveRoom() override { inRoom_ = false; return true; }
    bool inRoom() const override { return inRoom_; }
    std::optional<mp::RoomInfo> currentRoom() const override { return std::nullopt; }
    bool setRoomProperties(const mp::Properties&) override { return true; }
    bool setRoomOpen(bool) override { return true; }
    bool setRoomVisible(bool) override { return true; }
    std::vector<mp::Player> playerList() const override {
        auto all = others;
        all.insert(all.begin(), *localPlayer());
        return all;
    }
    std::vector<mp::Player> otherPlayers() const override { return others; }
    std::optional<mp::Player> localPlayer() const override { return mp::Player{1, "me", "me", true, true}; }
    int playerCount() const override { return 1 + int(others.size()); }
    bool isMasterClient() const override { return true; }
    bool raiseEvent(uint8_t code, const mp::Value& payload, mp::ReceiverGroup receivers) override {
        if (!inRoom_) return false;
        raised.push_back({code, payload, receivers});
        return true;
    }
    void flush() override { ++flushes; }
    void setKeepAliveInBackground(float s) override { keepAlive_ = s; }
    float keepAliveInBackground() const override { return keepAlive_; }
    void setPaused(bool) override {}
    void service() override {}

    // An event arriving from the room.
    void arrive(std::uint8_t code, const mp::Value& payload, int sender) {
        for (auto* l : std::vector<mp::EventListener*>(eventListeners)) l->onEvent(code, payload, sender);
    }

private:
    mp::AuthValues auth_;
    std::string nick_;
    float keepAlive_ = 0;
};

}  // namespace eb::game::testing
