#include "clients/multiplayer/multiplayer_client.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>

#include "clients/multiplayer/network.h"
#include "protocol/value_codec.h"

namespace eb::mpclient {

using mp::ClientState;
using mp::DisconnectCause;

namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

DisconnectCause causeOfClose(uint16_t code) {
    namespace cc = proto::close_code;
    switch (code) {
        case cc::InvalidAuthentication: return DisconnectCause::InvalidAuthentication;
        case cc::TokenExpired: return DisconnectCause::AuthenticationTicketExpired;
        case cc::KeepAliveTimeout:
        case cc::IdleTimeout: return DisconnectCause::ClientTimeout;
        case cc::GoingAway: return DisconnectCause::ServerShutdown;
        case 1006: return DisconnectCause::Exception;
        default: return DisconnectCause::DisconnectByServerLogic;
    }
}

proto::RoomOptions toProto(const mp::RoomOptions& o) {
    return {o.maxPlayers, o.isVisible, o.isOpen, o.customRoomProperties, o.customRoomPropertiesForLobby};
}

}  // namespace

struct MultiplayerClient::Incoming {
    enum class Kind { Message, Event, Closed } kind = Kind::Message;
    proto::ServerMessage msg;
    uint8_t code = 0;
    int sender = 0;
    mp::Value payload;
    DisconnectCause cause = DisconnectCause::None;
    std::string detail;
};

struct MultiplayerClient::Shared {
    std::mutex mutex;  // guards the fields up to the atomics
    std::deque<Incoming> inbox;
    std::weak_ptr<WsTransport> transport;
    bool paused = false;
    int64_t pauseDeadlineMs = 0;
    int64_t idleTimeoutMs = 10000;
    std::optional<DisconnectCause> localCause;
    bool shuttingDown = false;
    int64_t lastPingMs = 0;

    // Kept seats (guarded by mutex).
    bool keepSeats = false;
    std::string seatRoom, seatToken;  // the token of the seat in the room joined, once the service sent it
    uint32_t seatWindowMs = 0;
    bool seatAway = false;   // the connection was lost in the room with a kept seat: raised events wait
    bool resuming = false;   // this connection asks for the kept seat back
    bool holdWanted = false; // the seat is held (told again after a resume)
    int64_t received = 0;    // room messages read since the join
    int64_t raised = 0;      // events raised in the room since the join
    std::deque<std::string> resend;  // the latest of them, encoded: numbers raised-size+1 .. raised
    size_t resendLimit = 4096;

    std::atomic<int64_t> lastReceiveMs{0};
    std::atomic<int> players{0}, rooms{0}, rttMs{0};
    std::atomic<bool> inRoom{false};

    // Fixed before connecting.
    proto::Auth auth;
    int pingIntervalMs = 3000, serverTimeoutMs = 10000;
    bool direct = false;

    // Direct delivery: the owner is called on the network thread.
    std::mutex dispatchMutex;
    MultiplayerClient* owner = nullptr;

    std::shared_ptr<WsTransport> currentTransport() {
        std::lock_guard lock(mutex);
        return transport.lock();
    }

    void send(const proto::ClientMessage& m) {
        std::string bytes;
        proto::encode(m, bytes);
        if (auto t = currentTransport()) t->send(std::move(bytes));
    }

    void closeLocally(DisconnectCause cause, const std::string& reason, uint16_t code = proto::close_code::Normal) {
        std::shared_ptr<WsTransport> t;
        {
            std::lock_guard lock(mutex);
            if (!localCause) localCause = cause;
            t = transport.lock();
        }
        if (t) t->close(code, reason);
    }

    // Mutex held: forgets the raised events the service has read.
    void confirmRaisedLocked(int64_t serverRaised) {
        while (!resend.empty() && raised - static_cast<int64_t>(resend.size()) < serverRaised) resend.pop_front();
    }

    void push(Incoming in) {
        {
            std::lock_guard lock(mutex);
            inbox.push_back(std::move(in));
        }
        if (direct) {
            std::lock_guard lock(dispatchMutex);
            if (owner) owner->service();
        }
    }

    // Network thread.
    void onOpen() {
        lastReceiveMs = nowMs();
        send(auth);
        std::optional<proto::ResumeSeat> again;
        {
            std::lock_guard lock(mutex);
            if (resuming) again = proto::ResumeSeat{seatRoom, seatToken, received};
        }
        if (again) send(*again);
    }

    static bool isRoomMessage(const proto::ServerMessage& m) {
        return std::holds_alternative<proto::Event>(m) || std::holds_alternative<proto::PlayerEntered>(m) ||
               std::holds_alternative<proto::PlayerLeft>(m) || std::holds_alternative<proto::RoomPropsChanged>(m) ||
               std::holds_alternative<proto::PlayerAway>(m) || std::holds_alternative<proto::PlayerBack>(m);
    }

    void onFrame(std::string_view frame) {
        lastReceiveMs = nowMs();
        std::vector<proto::ServerMessage> msgs;
        std::string error;
        bool ok = proto::decodeServerFrame(frame, msgs, error);
        for (auto& m : msgs) {
            if (isRoomMessage(m)) {
                std::lock_guard lock(mutex);
                ++received;
            }
            if (auto* pong = std::get_if<proto::Pong>(&m)) {
                players = pong->playersOnline;
                rooms = pong->rooms;
                rttMs = static_cast<int>(nowMs() - pong->clientTimeMs);
                if (pong->raised >= 0) {
                    std::lock_guard lock(mutex);
                    confirmRaisedLocked(pong->raised);
                }
                continue;
            }
            if (auto* j = std::get_if<proto::Joined>(&m)) {
                std::lock_guard lock(mutex);
                seatRoom = j->room.name;
                seatToken.clear();
                holdWanted = false;
                received = raised = 0;
                resend.clear();
            }
            if (auto* kept = std::get_if<proto::SeatKept>(&m)) {
                std::lock_guard lock(mutex);
                seatToken = kept->token;
                seatWindowMs = kept->windowMs;
                continue;
            }
            if (auto* back = std::get_if<proto::Resumed>(&m)) {
                // What the service had not read goes again, before anything raised from now on.
                std::lock_guard lock(mutex);
                confirmRaisedLocked(back->raised);
                if (auto t = transport.lock())
                    for (auto& bytes : resend) t->send(bytes);
                spdlog::info("multiplayer: seat taken back; {} events the server had not read sent again", resend.size());
                if (auto t = transport.lock()) {
                    std::string hold;
                    proto::encode(proto::HoldSeat{holdWanted}, hold);
                    t->send(std::move(hold));
                }
                resuming = seatAway = false;
                inRoom = true;
            }
            if (auto* okMsg = std::get_if<proto::AuthOk>(&m)) {
                players = okMsg->playersOnline;
                rooms = okMsg->rooms;
                std::lock_guard lock(mutex);
                if (okMsg->idleTimeoutMs) idleTimeoutMs = okMsg->idleTimeoutMs;
            }
            if (auto* lobby = std::get_if<proto::JoinedLobby>(&m)) {
                players = lobby->playersOnline;
                rooms = lobby->rooms;
            }
            if (std::holds_alternative<proto::ShuttingDown>(m)) {
                std::lock_guard lock(mutex);
                shuttingDown = true;
                continue;
            }
            Incoming in;
            if (auto* ev = std::get_if<proto::Event>(&m)) {
                in.kind = Incoming::Kind::Event;
                in.code = ev->code;
                in.sender = ev->sender;
                std::string why;
                if (!mp::decodeValue(ev->payload, in.payload, &why)) {
                    spdlog::warn("multiplayer: event {} from actor {} has a bad payload ({}): dropped", ev->code,
                                 ev->sender, why);
                    continue;
                }
            } else {
                in.msg = std::move(m);
            }
            push(std::move(in));
        }
        if (!ok) {
            spdlog::warn("multiplayer: bad message from the server: {}", error);
            closeLocally(DisconnectCause::Exception, "bad message from the server");
        }
    }

    void onClosed(uint16_t code, const std::string& reason, bool connectFailed) {
        Incoming in;
        in.kind = Incoming::Kind::Closed;
        in.detail = reason;
        {
            std::lock_guard lock(mutex);
            const bool deliberate = localCause && *localCause == DisconnectCause::DisconnectByClientLogic;
            if (deliberate) seatAway = false;
            else if (inRoom && keepSeats && !seatToken.empty()) seatAway = true;
            if (localCause) in.cause = *localCause;
            else if (connectFailed) in.cause = DisconnectCause::ExceptionOnConnect;
            else if (shuttingDown) in.cause = DisconnectCause::ServerShutdown;
            else in.cause = causeOfClose(code);
        }
        inRoom = false;
        push(std::move(in));
    }

    void onTick() {
        int64_t now = nowMs();
        bool expired, ping;
        {
            std::lock_guard lock(mutex);
            expired = paused && now > pauseDeadlineMs;
            // Often enough that the server's idle time-out never passes
            // between two pings, and no more often than asked.
            ping = now - lastPingMs >= std::min<int64_t>(pingIntervalMs, std::max<int64_t>(250, idleTimeoutMs / 3));
            if (ping) lastPingMs = now;
        }
        if (expired) {
            closeLocally(DisconnectCause::ClientTimeout, "keep-alive time-out");
        } else if (now - lastReceiveMs.load() > serverTimeoutMs) {
            closeLocally(DisconnectCause::ServerTimeout, "server time-out", proto::close_code::ServerSilent);
        } else if (ping) {
            int64_t read = -1;
            {
                std::lock_guard lock(mutex);
                if (inRoom) read = received;
            }
            send(proto::Ping{now, read});
        }
    }
};

MultiplayerClient::MultiplayerClient(ClientOptions options)
    : options_(std::move(options)),
      network_(options_.network ? options_.network : std::make_shared<Network>(1)),
      shared_(std::make_shared<Shared>()) {}

MultiplayerClient::~MultiplayerClient() {
    {
        std::lock_guard lock(shared_->dispatchMutex);
        shared_->owner = nullptr;
    }
    if (transport_) {
        shared_->closeLocally(DisconnectCause::DisconnectByClientLogic, "client closed");
        transport_->waitClosed(std::chrono::seconds(1));
        transport_.reset();
    }
    network_.reset();
}

void MultiplayerClient::setSharedInRoom(bool inRoom) { shared_->inRoom = inRoom; }

namespace {
template <class L>
void addTo(std::vector<L*>& list, L* l) {
    if (l && std::find(list.begin(), list.end(), l) == list.end()) list.push_back(l);
}
template <class L>
void removeFrom(std::vector<L*>& list, L* l, bool dispatching) {
    for (auto& e : list)
        if (e == l) e = nullptr;
    if (!dispatching) list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
}
}  // namespace

void MultiplayerClient::addListener(mp::MultiplayerListener* l) { addTo(listeners_, l); }
void MultiplayerClient::removeListener(mp::MultiplayerListener* l) { removeFrom(listeners_, l, dispatching_ > 0); }
void MultiplayerClient::addEventListener(mp::EventListener* l) { addTo(eventListeners_, l); }
void MultiplayerClient::removeEventListener(mp::EventListener* l) {
    removeFrom(eventListeners_, l, dispatching_ > 0);
}
void MultiplayerClient::compactListeners() {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), nullptr), listeners_.end());
    eventListeners_.erase(std::remove(eventListeners_.begin(), eventListeners_.end(), nullptr),
                          eventListeners_.end());
}

bool MultiplayerClient::connect(const mp::ConnectSettings& settings) {
    if (state_ != ClientState::Disconnected) return false;
    // A new connection gives up any seat kept from the last one.
    seatDeadlineMs_ = 0;
    resuming_ = false;
    homeUrl_ = settings.serverUrl;
    return open(settings, nullptr);
}

void MultiplayerClient::holdSeat(bool on) {
    if (!options_.keepSeats || state_ != ClientState::Joined || holdSeat_ == on) return;
    holdSeat_ = on;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->holdWanted = on;
    }
    send(proto::HoldSeat{on});
}

bool MultiplayerClient::canResumeRoom() const {
    if (state_ != ClientState::Disconnected || seatDeadlineMs_ == 0 || nowMs() >= seatDeadlineMs_) return false;
    std::lock_guard lock(shared_->mutex);
    return shared_->seatAway;
}

bool MultiplayerClient::resumeRoom() {
    if (!canResumeRoom()) return false;
    auto settings = settings_;
    if (!seatUrl_.empty()) settings.serverUrl = seatUrl_;
    if (resumeTries_++ % 2 == 1 && !homeUrl_.empty()) settings.serverUrl = homeUrl_;
    redirects_ = 0;
    if (!open(settings, shared_)) return false;
    resuming_ = true;
    spdlog::info("multiplayer: connecting again to {} to take the kept seat back", settings.serverUrl);
    return true;
}

bool MultiplayerClient::askedAwayFromSeat(const std::string& why) {
    if (seatUrl_.empty() || settings_.serverUrl == seatUrl_ || nowMs() >= seatDeadlineMs_) return false;
    spdlog::info("multiplayer: {} does not hold the seat ({}): trying again", settings_.serverUrl, why);
    shared_->closeLocally(DisconnectCause::DisconnectByServerLogic, "the seat is not held there");
    return true;
}

bool MultiplayerClient::cutConnection() {
    if (!transport_) return false;
    spdlog::info("multiplayer: cutting the connection");
    transport_->abort();
    return true;
}

bool MultiplayerClient::open(const mp::ConnectSettings& settings, const std::shared_ptr<Shared>& carried,
                             bool dispatching) {
    std::string host, path;
    unsigned short port = 0;
    if (!parseWsUrl(settings.serverUrl, host, port, path)) {
        spdlog::error("multiplayer: bad server URL {}", settings.serverUrl);
        return false;
    }
    settings_ = settings;
    auto fresh = std::make_shared<Shared>();
    fresh->auth = proto::Auth{auth_.userId, nick_.empty() ? auth_.userId : nick_, settings.appVersion, auth_.parameters};
    fresh->keepSeats = options_.keepSeats;
    fresh->resendLimit = options_.resendLimit;
    if (options_.keepSeats) fresh->auth.params.emplace_back("resume", "1");
    if (carried) {
        std::lock_guard lock(carried->mutex);
        fresh->seatRoom = carried->seatRoom;
        fresh->seatToken = carried->seatToken;
        fresh->seatWindowMs = carried->seatWindowMs;
        fresh->received = carried->received;
        fresh->raised = carried->raised;
        fresh->resend = carried->resend;
        fresh->holdWanted = carried->holdWanted;
        fresh->seatAway = fresh->resuming = true;
    }
    fresh->pingIntervalMs = options_.pingIntervalMs;
    fresh->serverTimeoutMs = options_.serverTimeoutMs;
    fresh->direct = options_.deliverOnNetworkThread;
    fresh->owner = this;
    if (dispatching) {
        shared_->owner = nullptr;  // its dispatch lock is held by this very call
    } else {
        std::lock_guard lock(shared_->dispatchMutex);
        shared_->owner = nullptr;
    }
    shared_ = fresh;

    TransportCallbacks cb;
    cb.onOpen = [s = fresh] { s->onOpen(); };
    cb.onFrame = [s = fresh](std::string_view f) { s->onFrame(f); };
    cb.onClosed = [s = fresh](uint16_t code, const std::string& reason, bool failed) { s->onClosed(code, reason, failed); };
    cb.onTick = [s = fresh] { s->onTick(); };
    transport_ = WsTransport::create(*network_, std::move(cb), proto::kMaxFrameBytes);
    {
        std::lock_guard lock(fresh->mutex);
        fresh->transport = transport_;
        fresh->paused = paused_;
        fresh->pauseDeadlineMs = nowMs() + static_cast<int64_t>(keepAliveSeconds_ * 1000);
    }
    state_ = ClientState::Connecting;
    transport_->connect(host, port, path);
    return true;
}

void MultiplayerClient::followRedirect(const proto::Redirect& r) {
    // A seat's room served elsewhere is asked for there, the seat carried
    // over; a join is made there again.
    const bool resume = r.op == proto::MsgType::ResumeSeat;
    if (resume ? !resuming_ : state_ != ClientState::Joining) return;
    std::string host, path;
    unsigned short port = 0;
    const bool usable = parseWsUrl(r.url, host, port, path) && ++redirects_ <= 3;
    if (!usable) {
        spdlog::warn("multiplayer: sent to {} for room {}: not followed", r.url, r.room);
        if (resume) {
            shared_->closeLocally(DisconnectCause::DisconnectByServerLogic, "the seat's node cannot be reached");
            return;
        }
        redirects_ = 0;
        state_ = ClientState::ConnectedToMaster;
        if (r.op == proto::MsgType::JoinRandom)
            each([&](mp::MultiplayerListener* l) { l->onJoinRandomFailed(mp::ErrorCode::ServerFull, "room unreachable"); });
        else
            each([&](mp::MultiplayerListener* l) { l->onJoinRoomFailed(mp::ErrorCode::ServerFull, "room unreachable"); });
        return;
    }
    spdlog::info("multiplayer: room {} is served at {}: {} there", r.room, r.url, resume ? "resuming" : "connecting");
    if (!resume) {
        if (r.op == proto::MsgType::JoinOrCreate) redirectedJoin_ = proto::JoinOrCreate{r.room, lastJoinOptions_};
        else redirectedJoin_ = proto::JoinRoom{r.room};
        if (!redirectedFrom_) redirectedFrom_ = r.op;
    }
    auto old = shared_;
    auto settings = settings_;
    settings.serverUrl = r.url;
    open(settings, resume ? old : nullptr, options_.deliverOnNetworkThread);
    old->closeLocally(DisconnectCause::DisconnectByClientLogic, "sent to another node");
}

void MultiplayerClient::disconnect() {
    if (state_ == ClientState::Disconnected || state_ == ClientState::Disconnecting) return;
    state_ = ClientState::Disconnecting;
    shared_->closeLocally(DisconnectCause::DisconnectByClientLogic, "client disconnect");
}

bool MultiplayerClient::isConnected() const {
    return state_ != ClientState::Disconnected && state_ != ClientState::Connecting;
}
bool MultiplayerClient::isConnectedAndReady() const {
    return state_ == ClientState::ConnectedToMaster || state_ == ClientState::Joined;
}
int MultiplayerClient::countOfPlayers() const { return shared_->players.load(); }
int MultiplayerClient::countOfRooms() const { return shared_->rooms.load(); }
int MultiplayerClient::lastRoundTripMs() const { return shared_->rttMs.load(); }

void MultiplayerClient::send(const proto::ClientMessage& m) { shared_->send(m); }

bool MultiplayerClient::canRequest() const { return state_ == ClientState::ConnectedToMaster; }

bool MultiplayerClient::joinLobby() {
    if (!isConnectedAndReady()) return false;
    send(proto::JoinLobby{});
    return true;
}

bool MultiplayerClient::joinRandomRoom(const mp::Properties& expected) {
    if (!canRequest()) return false;
    state_ = ClientState::Joining;
    send(proto::JoinRandom{expected});
    return true;
}

bool MultiplayerClient::joinRandomOrCreateRoom(const mp::Properties& expected, const mp::RoomOptions& options) {
    if (!canRequest()) return false;
    state_ = ClientState::Joining;
    send(proto::JoinRandom{expected, toProto(options)});
    return true;
}

bool MultiplayerClient::createRoom(const std::string& name, const mp::RoomOptions& options) {
    if (!canRequest()) return false;
    state_ = ClientState::Joining;
    send(proto::CreateRoom{name, toProto(options)});
    return true;
}

bool MultiplayerClient::joinRoom(const std::string& name) {
    if (!canRequest()) return false;
    state_ = ClientState::Joining;
    send(proto::JoinRoom{name});
    return true;
}

bool MultiplayerClient::joinOrCreateRoom(const std::string& name, const mp::RoomOptions& options) {
    if (!canRequest() || name.empty()) return false;
    state_ = ClientState::Joining;
    lastJoinOptions_ = toProto(options);
    send(proto::JoinOrCreate{name, toProto(options)});
    return true;
}

bool MultiplayerClient::leaveRoom() {
    if (state_ != ClientState::Joined) return false;
    state_ = ClientState::Leaving;
    // Nothing raised from here on reaches the room.
    shared_->inRoom = false;
    send(proto::LeaveRoom{});
    return true;
}

std::optional<mp::RoomInfo> MultiplayerClient::currentRoom() const {
    if (!inRoom()) return std::nullopt;
    return mp::RoomInfo{room_.name, static_cast<int>(players_.size()), room_.maxPlayers, room_.isOpen, room_.isVisible,
                        room_.props};
}

bool MultiplayerClient::setRoomProperties(const mp::Properties& changed) {
    if (state_ != ClientState::Joined) return false;
    send(proto::SetRoomProps{changed, -1, -1});
    return true;
}
bool MultiplayerClient::setRoomOpen(bool open) {
    if (state_ != ClientState::Joined) return false;
    send(proto::SetRoomProps{{}, static_cast<int8_t>(open ? 1 : 0), -1});
    return true;
}
bool MultiplayerClient::setRoomVisible(bool visible) {
    if (state_ != ClientState::Joined) return false;
    send(proto::SetRoomProps{{}, -1, static_cast<int8_t>(visible ? 1 : 0)});
    return true;
}

mp::Player MultiplayerClient::makePlayer(const proto::PlayerInfo& p) const {
    return {p.actor, p.userId, p.nickname, p.actor == masterActor_, p.actor == localActor_};
}

std::vector<mp::Player> MultiplayerClient::playerList() const {
    std::vector<mp::Player> out;
    for (auto& [actor, p] : players_) out.push_back(makePlayer(p));
    return out;
}

std::vector<mp::Player> MultiplayerClient::otherPlayers() const {
    std::vector<mp::Player> out;
    for (auto& [actor, p] : players_)
        if (actor != localActor_) out.push_back(makePlayer(p));
    return out;
}

std::optional<mp::Player> MultiplayerClient::localPlayer() const {
    auto it = players_.find(localActor_);
    if (!inRoom() || it == players_.end()) return std::nullopt;
    return makePlayer(it->second);
}

bool MultiplayerClient::raiseEvent(uint8_t code, const mp::Value& payload, mp::ReceiverGroup receivers) {
    if (code > proto::kMaxEventCode) return false;
    std::string bytes;
    mp::encodeValue(payload, bytes);
    if (bytes.size() + 16 > proto::kMaxFrameBytes) {
        spdlog::error("multiplayer: event {} payload of {} bytes is too big", code, bytes.size());
        return false;
    }
    std::string message;
    proto::encode(proto::RaiseEvent{code, static_cast<proto::Receivers>(receivers), bytes}, message);
    auto& sh = *shared_;
    std::lock_guard lock(sh.mutex);
    const bool live = sh.inRoom.load();
    // While the kept seat is away the event waits for the resume.
    if (!live && !sh.seatAway) return false;
    if (sh.keepSeats) {
        ++sh.raised;
        sh.resend.push_back(message);
        if (sh.resend.size() > sh.resendLimit) sh.resend.pop_front();
    }
    // Sent under the lock: the resend after a resume cannot come between.
    if (live)
        if (auto t = sh.transport.lock()) t->send(std::move(message));
    return true;
}

void MultiplayerClient::flush() {
    if (auto t = shared_->currentTransport()) t->waitWritten(std::chrono::milliseconds(500));
}

void MultiplayerClient::setKeepAliveInBackground(float seconds) {
    keepAliveSeconds_ = std::max(0.0f, seconds);
    if (paused_) setPaused(true);
}

void MultiplayerClient::setPaused(bool paused) {
    paused_ = paused;
    uint32_t keepMs = static_cast<uint32_t>(keepAliveSeconds_ * 1000);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->paused = paused;
        shared_->pauseDeadlineMs = nowMs() + (keepMs ? keepMs : shared_->idleTimeoutMs);
    }
    if (!isConnected()) return;
    if (paused) {
        send(proto::Pause{keepMs});
        flush();
    } else {
        send(proto::Resume{});
    }
}

void MultiplayerClient::service() {
    while (true) {
        Incoming in;
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->inbox.empty()) return;
            in = std::move(shared_->inbox.front());
            shared_->inbox.pop_front();
        }
        apply(in);
    }
}

void MultiplayerClient::apply(Incoming& in) {
    switch (in.kind) {
        case Incoming::Kind::Event:
            if (!inRoom()) return;  // arrived after leaving
            eachEvent([&](mp::EventListener* l) { l->onEvent(in.code, in.payload, in.sender); });
            return;
        case Incoming::Kind::Closed: applyClosed(in.cause, in.detail); return;
        case Incoming::Kind::Message: applyMessage(in.msg); return;
    }
}

void MultiplayerClient::forgetKeptSeat() {
    resuming_ = false;
    seatDeadlineMs_ = 0;
    std::lock_guard lock(shared_->mutex);
    shared_->seatAway = shared_->resuming = false;
    shared_->resend.clear();
}

void MultiplayerClient::applyClosed(DisconnectCause cause, const std::string& detail) {
    bool away;
    uint32_t windowMs;
    {
        std::lock_guard lock(shared_->mutex);
        away = shared_->seatAway;
        windowMs = shared_->seatWindowMs;
    }
    if (!away) {
        seatDeadlineMs_ = 0;
    } else if (!resuming_) {
        // The room as this client last knew it: a resume goes on from there
        // with the messages missed.
        seatDeadlineMs_ = nowMs() + windowMs;
        seatUrl_ = settings_.serverUrl;
        resumeTries_ = 0;
        keptRoom_ = room_;
        keptPlayers_ = players_;
        keptActor_ = localActor_;
        keptMaster_ = masterActor_;
    }
    resuming_ = false;
    state_ = ClientState::Disconnected;
    inLobby_ = false;
    room_ = {};
    players_.clear();
    localActor_ = masterActor_ = 0;
    transport_.reset();
    spdlog::info("multiplayer: disconnected ({}{}{})", mp::toString(cause), detail.empty() ? "" : ": ", detail);
    each([&](mp::MultiplayerListener* l) { l->onDisconnected(cause, detail); });
}

}  // namespace eb::mpclient
