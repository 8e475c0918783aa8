#include "server/realtime/realtime_session.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "protocol/value_codec.h"
#include "server/common/metrics.h"
#include "server/common/token.h"
#include "server/realtime/private_rooms.h"
#include "server/realtime/realtime_service.h"
#include "server/realtime/room.h"

namespace eb::realtime {

using proto::ErrorCode;
using proto::MsgType;
namespace close_code = proto::close_code;

namespace {
constexpr size_t kMaxIdBytes = 128;
// A random join searches the lobby: it counts as this many messages against
// the connection's rate limit.
constexpr size_t kJoinRandomCost = 50;

size_t costOf(const std::vector<proto::ClientMessage>& msgs) {
    size_t n = 0;
    for (auto& m : msgs) n += std::holds_alternative<proto::JoinRandom>(m) ? kJoinRandomCost : 1;
    return std::max<size_t>(1, n);
}

// A frame's decoded messages, in a vector that the thread reuses: taken for
// the frame, given back cleared (a nested use gets a new one).
struct DecodeBuffer {
    DecodeBuffer() { msgs.swap(spare()); }
    ~DecodeBuffer() {
        msgs.clear();
        if (msgs.capacity() <= kSpareMessages) msgs.swap(spare());
    }
    DecodeBuffer(const DecodeBuffer&) = delete;
    DecodeBuffer& operator=(const DecodeBuffer&) = delete;
    static constexpr size_t kSpareMessages = 64;
    static std::vector<proto::ClientMessage>& spare() {
        thread_local std::vector<proto::ClientMessage> v;
        return v;
    }
    std::vector<proto::ClientMessage> msgs;
};

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

RealtimeSession::RealtimeSession(RealtimeService& service, std::shared_ptr<net::WsPeer> peer)
    : service_(service),
      peer_(std::move(peer)),
      connectedAtMs_(RealtimeService::nowMs()),
      lastReceiveMs_(connectedAtMs_),
      tokens_(service.settings().burstMessages),
      refillMs_(connectedAtMs_) {}

void RealtimeSession::sendMessage(const proto::ServerMessage& m) {
    auto bytes = std::make_shared<std::string>();
    proto::encode(m, *bytes);
    peer_->send(std::move(bytes));
}

bool RealtimeSession::takeTokens(size_t n, int64_t nowMs) {
    auto& s = service_.settings();
    tokens_ = std::min(s.burstMessages, tokens_ + static_cast<double>(nowMs - refillMs_) * s.messagesPerSecond / 1000.0);
    refillMs_ = nowMs;
    tokens_ -= static_cast<double>(n);
    return tokens_ >= 0;
}

void RealtimeSession::onMessage(std::string_view frame) {
    int64_t now = RealtimeService::nowMs();
    lastReceiveMs_.store(now, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    if (dropped_) return;
    // The decoded messages live in a vector of this thread's, not of the
    // connection: an idle connection keeps no room for them.
    DecodeBuffer decoded;
    std::string error;
    bool ok = proto::decodeClientFrame(frame, decoded.msgs, error);
    if (!takeTokens(costOf(decoded.msgs), now)) {
        service_.counters.errFlood->add();
        service_.logBadClient(spdlog::level::warn, "realtime: flood from {} user={}: closing", peer_->remoteAddress(),
                              userId_);
        fail(ErrorCode::Flood, close_code::Flood, "flood: too many messages");
        return;
    }
    for (auto& m : decoded.msgs) {
        handle(m);
        if (dropped_) return;
    }
    if (!ok) {
        service_.counters.errMalformed->add();
        service_.logBadClient(spdlog::level::warn, "realtime: malformed frame from {} user={}: {}",
                              peer_->remoteAddress(), userId_, error);
        fail(ErrorCode::MalformedMessage, close_code::Malformed, "malformed message: " + error);
    }
}

void RealtimeSession::fail(ErrorCode code, uint16_t closeCode, const std::string& reason) {
    // Called with the mutex held.
    sendMessage(proto::Error{code, reason});
    leaveLocked(proto::LeaveReason::Disconnected);
    dropped_ = true;
    peer_->close(closeCode, reason);
}

void RealtimeSession::drop(uint16_t closeCode, const std::string& reason, proto::LeaveReason why) {
    {
        std::lock_guard lock(mutex_);
        if (dropped_) return;
        dropped_ = true;
        // A silent connection, or one the same user has replaced, is a lost
        // one; the other reasons end the stay in the room.
        if (closeCode == close_code::IdleTimeout || closeCode == close_code::Replaced) loseConnectionLocked(why);
        else leaveLocked(why);
    }
    peer_->close(closeCode, reason);
}

void RealtimeSession::onClosed(const net::WsCloseInfo& info) {
    if (info.code == close_code::TooBig) {
        service_.counters.errOversized->add();
        service_.logBadClient(spdlog::level::warn, "realtime: frame over the size limit from {} user={}",
                              peer_->remoteAddress(), userId_);
    }
    bool wasAuthenticated;
    {
        std::lock_guard lock(mutex_);
        wasAuthenticated = authenticated_.load();
        if (!dropped_) {
            dropped_ = true;
            // A client that closes normally means it; anything else is a lost connection.
            if (info.code == close_code::Normal) leaveLocked(proto::LeaveReason::Disconnected);
            else loseConnectionLocked(proto::LeaveReason::Disconnected);
        }
    }
    if (wasAuthenticated)
        spdlog::debug("realtime: disconnected user={} code={} reason={}", userId_, info.code, info.reason);
    service_.closed(this, wasAuthenticated);
}

void RealtimeSession::leaveLocked(proto::LeaveReason why) {
    if (!room_) return;
    auto room = std::move(room_);
    room_.reset();
    service_.tablePrizes().beforeLeave(service_.rooms(), room, actor_);
    service_.rooms().leave(room, actor_, why);
    actor_ = 0;
}

void RealtimeSession::loseConnectionLocked(proto::LeaveReason why) {
    if (room_ && keepsSeats_ && holdSeat_ && service_.rooms().keepSeat(room_, actor_, raised_, RealtimeService::nowMs())) {
        service_.counters.seatsKept->add();
        spdlog::info("realtime: user={} lost its connection in room={}: seat actor={} kept for {} ms", userId_,
                     room_->name, actor_, service_.settings().resumeWindowMs);
        room_.reset();
        actor_ = 0;
        return;
    }
    leaveLocked(why);
}

void RealtimeSession::resumeSeat(const proto::ResumeSeat& r) {
    if (room_) return opFailed(MsgType::ResumeSeat, ErrorCode::AlreadyInRoom, "already in a room");
    if (!keepsSeats_)
        return opFailed(MsgType::ResumeSeat, ErrorCode::ResumeRefused, "this connection did not ask for kept seats");
    auto out = service_.rooms().resume(r, Joiner{userId_, nickname_, shared_from_this(), true}, RealtimeService::nowMs());
    if (out.error != ErrorCode::Ok) {
        if (!out.room && service_.directory() && !service_.rooms().exists(r.room)) {
            // A room of another living node: the seat is asked for there.
            if (auto url = service_.clusterRoomUrl(r.room); !url.empty()) {
                spdlog::debug("realtime: user={} sent to {} to resume in room={}", userId_, url, r.room);
                sendMessage(proto::Redirect{MsgType::ResumeSeat, r.room, url});
                return;
            }
            // A room lost with its node: its players hear how the match was settled.
            if (auto note = service_.clusterLostNote(r.room); !note.empty()) {
                out.error = ErrorCode::RoomClosed;
                out.message = note;
            }
        }
        service_.counters.resumesRefused->add();
        service_.logBadClient(spdlog::level::info, "realtime: resume of user={} into room={} refused: {}", userId_,
                              r.room.substr(0, kMaxIdBytes), out.message);
        return opFailed(MsgType::ResumeSeat, out.error, out.message);
    }
    service_.counters.resumes->add();
    room_ = out.room;
    actor_ = out.actor;
    raised_ = out.raised;
    holdSeat_ = true;  // it was held when the connection was lost
    std::shared_ptr<RealtimeSession> host;
    {
        std::lock_guard roomLock(room_->mutex);
        for (auto& m : room_->members)
            if (m.session && m.session.get() != this) host = m.session;
    }
    if (host) peer_->joinThreadOf(host->peer());
    spdlog::info("realtime: user={} resumed its seat actor={} in room={}: {} messages missed sent again, {} of its events read before",
                 userId_, actor_, room_->name, out.replayed, out.raised);
}

bool RealtimeSession::answer(MsgType op, const ClusterAnswer& a) {
    if (a.redirect) {
        spdlog::debug("realtime: user={} sent to {} for room={}", userId_, a.redirect->url, a.redirect->room);
        sendMessage(*a.redirect);
        return true;
    }
    if (!a.join) return false;
    handleJoin(op, *a.join);
    return true;
}

void RealtimeSession::opFailed(MsgType op, ErrorCode code, const std::string& message) {
    service_.counters.errRequest->add();
    sendMessage(proto::OpFailed{op, code, message});
}

void RealtimeSession::handle(proto::ClientMessage& msg) {
    if (!authenticated_.load(std::memory_order_relaxed) && !std::holds_alternative<proto::Auth>(msg)) {
        service_.counters.errAuth->add();
        fail(ErrorCode::NotAuthenticated, close_code::NotAuthenticated, "not authenticated: send Auth first");
        return;
    }
    auto me = [this] { return Joiner{userId_, nickname_, shared_from_this(), keepsSeats_}; };
    std::visit(Overload{
                   [&](proto::Auth& a) { handleAuth(a); },
                   [&](proto::Ping& p) {
                       if (room_) service_.rooms().confirm(room_, actor_, p.received);
                       sendMessage(proto::Pong{p.clientTimeMs, RealtimeService::nowMs(), service_.playersOnline(),
                                               service_.roomsOnline(),
                                               room_ ? raised_ : -1});
                   },
                   [&](proto::JoinLobby&) {
                       sendMessage(proto::JoinedLobby{service_.playersOnline(), service_.roomsOnline()});
                   },
                   [&](proto::JoinRandom& j) {
                       if (room_) return opFailed(MsgType::JoinRandom, ErrorCode::AlreadyInRoom, "already in a room");
                       if (j.createIfNone) service_.tableFees().stampFee(*j.createIfNone);
                       if (service_.directory() &&
                           answer(MsgType::JoinRandom, service_.clusterJoinRandom(j.expected, me(), j.createIfNone)))
                           return;
                       handleJoin(MsgType::JoinRandom,
                                  service_.rooms().joinRandom(j.expected, me(), std::move(j.createIfNone)));
                   },
                   [&](proto::CreateRoom& c) {
                       if (room_) return opFailed(MsgType::CreateRoom, ErrorCode::AlreadyInRoom, "already in a room");
                       if (!mayEnterPrivateRoom(c.name, userId_))
                           return opFailed(MsgType::CreateRoom, ErrorCode::NotInvited, toString(ErrorCode::NotInvited));
                       if (isPrivateRoomName(c.name)) sealPrivateRoomOptions(c.options);
                       service_.tableFees().stampFee(c.options);
                       if (service_.directory() &&
                           answer(MsgType::CreateRoom, service_.clusterCreate(c.name, c.options, me())))
                           return;
                       handleJoin(MsgType::CreateRoom, service_.rooms().create(c.name, std::move(c.options), me()));
                   },
                   [&](proto::JoinRoom& j) {
                       if (room_) return opFailed(MsgType::JoinRoom, ErrorCode::AlreadyInRoom, "already in a room");
                       if (!mayEnterPrivateRoom(j.name, userId_))
                           return opFailed(MsgType::JoinRoom, ErrorCode::NotInvited, toString(ErrorCode::NotInvited));
                       if (service_.directory() && answer(MsgType::JoinRoom, service_.clusterJoin(j.name, me())))
                           return;
                       handleJoin(MsgType::JoinRoom, service_.rooms().join(j.name, me()));
                   },
                   [&](proto::JoinOrCreate& j) {
                       if (room_)
                           return opFailed(MsgType::JoinOrCreate, ErrorCode::AlreadyInRoom, "already in a room");
                       if (!mayEnterPrivateRoom(j.name, userId_))
                           return opFailed(MsgType::JoinOrCreate, ErrorCode::NotInvited,
                                           toString(ErrorCode::NotInvited));
                       if (isPrivateRoomName(j.name)) sealPrivateRoomOptions(j.options);
                       service_.tableFees().stampFee(j.options);
                       if (service_.directory() &&
                           answer(MsgType::JoinOrCreate, service_.clusterJoinOrCreate(j.name, j.options, me())))
                           return;
                       handleJoin(MsgType::JoinOrCreate, service_.rooms().joinOrCreate(j.name, std::move(j.options), me()));
                   },
                   [&](proto::LeaveRoom&) {
                       if (!room_) return opFailed(MsgType::LeaveRoom, ErrorCode::NotInRoom, "not in a room");
                       leaveLocked(proto::LeaveReason::Left);
                       sendMessage(proto::LeftRoom{});
                   },
                   [&](proto::SetRoomProps& p) { setProps(p); },
                   [&](proto::RaiseEvent& e) { raise(e); },
                   [&](proto::Pause& p) {
                       auto& s = service_.settings();
                       int64_t keep = p.keepAliveMs ? std::min<int64_t>(p.keepAliveMs, s.maxKeepAliveMs) : s.idleTimeoutMs;
                       pauseDeadlineMs_.store(RealtimeService::nowMs() + keep, std::memory_order_relaxed);
                       paused_.store(true, std::memory_order_release);
                   },
                   [&](proto::Resume&) { paused_.store(false, std::memory_order_release); },
                   [&](proto::ResumeSeat& r) { resumeSeat(r); },
                   [&](proto::HoldSeat& h) { holdSeat_ = h.on; },
               },
               msg);
}

void RealtimeSession::handleAuth(const proto::Auth& a) {
    if (authenticated_) {
        opFailed(MsgType::Auth, ErrorCode::InvalidArgument, "already authenticated");
        return;
    }
    std::string token, username;
    for (auto& [k, v] : a.params) {
        if (k == "Token" || k == "token") token = v;
        if (k == "username") username = v;
        if (k == "resume") keepsSeats_ = v == "1";
    }
    token::Claims claims;
    auto status = token::check(service_.tokenSecret(), token, "realtime", &claims);
    std::string why;
    if (a.userId.empty() || a.userId.size() > kMaxIdBytes || a.nickname.size() > kMaxIdBytes)
        why = "invalid user id";
    else if (status != token::Status::Ok)
        why = token::toString(status);
    else if (claims.userId != a.userId || (!username.empty() && username != a.userId))
        why = "token for another user";
    else if (service_.tokenRevoked(claims))
        why = "token revoked (password changed)";
    if (!why.empty()) {
        service_.counters.errAuth->add();
        service_.logBadClient(spdlog::level::info, "realtime: authentication refused from {}: {}", peer_->remoteAddress(),
                              why);
        bool expired = status == token::Status::Expired;
        fail(expired ? ErrorCode::TokenExpired : ErrorCode::InvalidAuthentication,
             expired ? close_code::TokenExpired : close_code::InvalidAuthentication, "authentication failed: " + why);
        return;
    }
    userId_ = a.userId;
    nickname_ = a.nickname.empty() ? a.userId : a.nickname;
    authenticated_.store(true, std::memory_order_release);
    service_.authenticated(shared_from_this());
    sendMessage(proto::AuthOk{service_.playersOnline(), service_.roomsOnline(),
                              static_cast<uint32_t>(service_.settings().idleTimeoutMs), RealtimeService::nowMs()});
    spdlog::debug("realtime: authenticated user={} from {}", userId_, peer_->remoteAddress());
}

void RealtimeSession::handleJoin(MsgType op, const JoinOutcome& outcome) {
    if (outcome.error != ErrorCode::Ok) {
        opFailed(op, outcome.error, outcome.message.empty() ? proto::toString(outcome.error) : outcome.message);
        return;
    }
    room_ = outcome.room;
    actor_ = outcome.actor;
    raised_ = 0;
    holdSeat_ = false;
    // A room's members are served by one thread: events between them then
    // need no hand-over to another thread.
    std::shared_ptr<RealtimeSession> host;
    {
        std::lock_guard roomLock(room_->mutex);
        for (auto& m : room_->members)
            if (m.session && m.session.get() != this) {
                host = m.session;
                break;
            }
    }
    if (host) peer_->joinThreadOf(host->peer());
    spdlog::debug("realtime: user={} joined room={} actor={}", userId_, room_->name, actor_);
}

void RealtimeSession::raise(const proto::RaiseEvent& e) {
    service_.counters.eventsIn->add();
    if (room_) ++raised_;
    if (e.code > proto::kMaxEventCode) {
        opFailed(MsgType::RaiseEvent, ErrorCode::InvalidArgument, "event codes 200 and above are reserved");
        return;
    }
    if (!room_) {
        // A client that raced a leave; nothing to deliver.
        service_.counters.eventsDropped->add();
        return;
    }
    if (e.code == kReadyEvent && !service_.tableFees().beforeReady(service_.rooms(), room_, actor_)) {
        // The room's fee is not taken: its match does not start.
        service_.counters.eventsDropped->add();
        return;
    }
    if (!service_.tablePrizes().onEvent(service_.rooms(), room_, actor_, e.code, e.payload)) return;
    auto bytes = std::make_shared<std::string>();
    bytes->reserve(e.payload.size() + 16);
    proto::encodeEvent(e.code, actor_, e.payload, *bytes);
    std::shared_ptr<const std::string> shared = std::move(bytes);
    uint64_t delivered = 0;
    {
        std::lock_guard roomLock(room_->mutex);
        for (auto& m : room_->members) {
            if (e.receivers == proto::Receivers::Others && m.info.actor == actor_) continue;
            room_->deliverLocked(m, shared);
            ++delivered;
        }
    }
    service_.counters.eventsOut->add(delivered);
}

void RealtimeSession::setProps(const proto::SetRoomProps& p) {
    if (!room_) return opFailed(MsgType::SetRoomProps, ErrorCode::NotInRoom, "not in a room");
    for (auto& [k, v] : p.props)
        if (TableFees::serverOwned(k))
            return opFailed(MsgType::SetRoomProps, ErrorCode::InvalidArgument, "\"" + k + "\" is set by the server");
    if (p.visible == 1 && isPrivateRoomName(room_->name))
        return opFailed(MsgType::SetRoomProps, ErrorCode::InvalidArgument, "a private room stays out of the lobby");
    auto [code, why] = service_.rooms().setProperties(room_, actor_, p);
    if (code != ErrorCode::Ok) opFailed(MsgType::SetRoomProps, code, why);
}

}  // namespace eb::realtime
