#pragma once
// The multiplayer client for eightball-server's realtime service: implements
// platform/multiplayer.h over a WebSocket (binary msgpack messages of
// protocol/realtime_protocol.h). The network runs on its own thread;
// callbacks are delivered from service() on the caller's (main) thread.
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/multiplayer.h"
#include "protocol/realtime_protocol.h"

namespace eb::mpclient {

class Network;
class WsTransport;

struct ClientOptions {
    // Shared network threads (tools with many clients); null: the client has its own thread.
    std::shared_ptr<Network> network;
    // Tools only: deliver callbacks at once on the network thread instead of
    // from service(). Then only raiseEvent() and flush() may be called from
    // other threads, and service() must not be called.
    bool deliverOnNetworkThread = false;
    // Keep-alive pings; at most a third of the server's idle time-out apart.
    int pingIntervalMs = 3000;
    int serverTimeoutMs = 10000;  // nothing received for this long: ServerTimeout
    // Asks the service to keep this client's seat when its connection is
    // lost (Multiplayer::resumeRoom).
    bool keepSeats = false;
    // Events kept for sending again after a resume (those the service has
    // not confirmed reading); the oldest go past this many.
    size_t resendLimit = 4096;
};

class MultiplayerClient : public mp::Multiplayer {
public:
    explicit MultiplayerClient(ClientOptions options = {});
    ~MultiplayerClient() override;

    void addListener(mp::MultiplayerListener* l) override;
    void removeListener(mp::MultiplayerListener* l) override;
    void addEventListener(mp::EventListener* l) override;
    void removeEventListener(mp::EventListener* l) override;

    void setAuthValues(mp::AuthValues auth) override { auth_ = std::move(auth); }
    const mp::AuthValues& authValues() const override { return auth_; }
    void setNickName(const std::string& nick) override { nick_ = nick; }
    const std::string& nickName() const override { return nick_; }
    bool connect(const mp::ConnectSettings& settings) override;
    void disconnect() override;
    mp::ClientState state() const override { return state_; }
    bool isConnected() const override;
    bool isConnectedAndReady() const override;
    int countOfPlayers() const override;
    int countOfRooms() const override;

    bool joinLobby() override;
    bool inLobby() const override { return inLobby_; }
    bool joinRandomRoom(const mp::Properties& expected) override;
    bool joinRandomOrCreateRoom(const mp::Properties& expected, const mp::RoomOptions& options) override;
    bool createRoom(const std::string& name, const mp::RoomOptions& options) override;
    bool joinRoom(const std::string& name) override;
    bool joinOrCreateRoom(const std::string& name, const mp::RoomOptions& options) override;
    bool leaveRoom() override;
    bool inRoom() const override { return state_ == mp::ClientState::Joined || state_ == mp::ClientState::Leaving; }
    std::optional<mp::RoomInfo> currentRoom() const override;
    bool setRoomProperties(const mp::Properties& changed) override;
    bool setRoomOpen(bool open) override;
    bool setRoomVisible(bool visible) override;
    std::vector<mp::Player> playerList() const override;
    std::vector<mp::Player> otherPlayers() const override;
    std::optional<mp::Player> localPlayer() const override;
    int playerCount() const override { return static_cast<int>(players_.size()); }
    bool isMasterClient() const override { return inRoom() && masterActor_ == localActor_; }

    bool raiseEvent(uint8_t code, const mp::Value& payload, mp::ReceiverGroup receivers) override;
    void flush() override;

    void setKeepAliveInBackground(float seconds) override;
    float keepAliveInBackground() const override { return keepAliveSeconds_; }
    void setPaused(bool paused) override;

    void service() override;

    void holdSeat(bool on) override;
    bool seatHeld() const override { return holdSeat_; }
    bool canResumeRoom() const override;
    bool resumeRoom() override;
    bool cutConnection() override;

    // Round-trip time of the last ping, in milliseconds (0 before the first answer).
    int lastRoundTripMs() const;

    struct Shared;  // state shared with the network thread

private:
    struct Incoming;
    // The connection of connect(), or of resumeRoom() (carrying the kept seat over).
    bool open(const mp::ConnectSettings& settings, const std::shared_ptr<Shared>& carried, bool dispatching = false);
    // The room is on another node: connects there and asks again.
    void followRedirect(const proto::Redirect& r);
    void send(const proto::ClientMessage& m);
    bool canRequest() const;
    void apply(Incoming& in);
    void applyMessage(proto::ServerMessage& m);
    void applyClosed(mp::DisconnectCause cause, const std::string& detail);
    void forgetKeptSeat();
    mp::Player makePlayer(const proto::PlayerInfo& p) const;
    void setSharedInRoom(bool inRoom);
    // Calls f for each listener. A listener removed during the dispatch is
    // nulled (not erased) so that the walk stays valid, and is skipped.
    template <class L, class F>
    void dispatch(std::vector<L*>& list, F&& f) {
        ++dispatching_;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i]) f(list[i]);
        if (--dispatching_ == 0) compactListeners();
    }
    template <class F>
    void each(F&& f) { dispatch(listeners_, f); }
    template <class F>
    void eachEvent(F&& f) { dispatch(eventListeners_, f); }
    void compactListeners();

    ClientOptions options_;
    std::shared_ptr<Network> network_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<WsTransport> transport_;

    std::vector<mp::MultiplayerListener*> listeners_;
    std::vector<mp::EventListener*> eventListeners_;
    int dispatching_ = 0;

    mp::AuthValues auth_;
    std::string nick_;
    float keepAliveSeconds_ = 45;  // the service keeps a paused client this long unless set otherwise
    bool paused_ = false;

    mp::ClientState state_ = mp::ClientState::Disconnected;
    bool inLobby_ = false;
    proto::RoomState room_;
    std::map<int, proto::PlayerInfo> players_;
    int localActor_ = 0;
    int masterActor_ = 0;
    mp::ConnectSettings settings_;
    // A kept seat lost with the connection: until when resumeRoom() may take it back.
    int64_t seatDeadlineMs_ = 0;
    bool resuming_ = false;  // resumeRoom() is under way
    // Where the seat was held, and where connect() first went: resumes
    // alternate between the two, so that a seat whose node is gone is asked
    // of the node the player came in by (which knows where the room went, or
    // how its match was settled).
    std::string seatUrl_, homeUrl_;
    int resumeTries_ = 0;
    // A resume refused by a node other than the seat's, within the seat's
    // window: this connection is closed and the seat kept for the next try.
    bool askedAwayFromSeat(const std::string& why);
    bool holdSeat_ = false;
    // A join sent to another node of the cluster: the request to make there
    // once connected, and the request it answers.
    std::optional<proto::ClientMessage> redirectedJoin_;
    std::optional<proto::MsgType> redirectedFrom_;
    int redirects_ = 0;  // in a row, for one request
    proto::RoomOptions lastJoinOptions_;
    proto::RoomState keptRoom_;
    std::map<int, proto::PlayerInfo> keptPlayers_;
    int keptActor_ = 0, keptMaster_ = 0;
};

}  // namespace eb::mpclient
