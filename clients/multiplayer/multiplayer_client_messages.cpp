// How the client applies the server's messages to its room state and which
// callbacks they give.
#include <spdlog/spdlog.h>

#include "clients/multiplayer/multiplayer_client.h"

namespace eb::mp {

const char* toString(DisconnectCause cause) {
    switch (cause) {
        case DisconnectCause::None: return "None";
        case DisconnectCause::DisconnectByClientLogic: return "DisconnectByClientLogic";
        case DisconnectCause::ExceptionOnConnect: return "ExceptionOnConnect";
        case DisconnectCause::Exception: return "Exception";
        case DisconnectCause::ServerTimeout: return "ServerTimeout";
        case DisconnectCause::ClientTimeout: return "ClientTimeout";
        case DisconnectCause::InvalidAuthentication: return "InvalidAuthentication";
        case DisconnectCause::AuthenticationTicketExpired: return "AuthenticationTicketExpired";
        case DisconnectCause::DisconnectByServerLogic: return "DisconnectByServerLogic";
        case DisconnectCause::ServerShutdown: return "ServerShutdown";
    }
    return "Unknown";
}

}  // namespace eb::mp

namespace eb::mpclient {

using mp::ClientState;

namespace {
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

// A failed request's wire code reaches the game as the same number: the
// game's error codes mirror the wire's room codes one for one.
#define EB_SAME_CODE(name) \
    static_assert(static_cast<int>(mp::ErrorCode::name) == static_cast<int>(proto::ErrorCode::name), #name)
EB_SAME_CODE(Ok);
EB_SAME_CODE(RoomNotFound);
EB_SAME_CODE(RoomFull);
EB_SAME_CODE(RoomClosed);
EB_SAME_CODE(RoomExists);
EB_SAME_CODE(NoMatchFound);
EB_SAME_CODE(NotInRoom);
EB_SAME_CODE(AlreadyInRoom);
EB_SAME_CODE(InvalidArgument);
EB_SAME_CODE(ServerFull);
EB_SAME_CODE(NotInvited);
EB_SAME_CODE(ResumeRefused);
#undef EB_SAME_CODE

void MultiplayerClient::applyMessage(proto::ServerMessage& msg) {
    std::visit(
        Overload{
            [&](proto::AuthOk&) {
                state_ = ClientState::ConnectedToMaster;
                if (redirectedJoin_) {
                    // On the room's node: the join again, with no other callback.
                    state_ = ClientState::Joining;
                    send(*redirectedJoin_);
                    redirectedJoin_.reset();
                    return;
                }
                if (resuming_) return;  // the seat's answer follows
                each([](mp::MultiplayerListener* l) { l->onConnectedToMaster(); });
            },
            [&](proto::Resumed& r) {
                room_ = keptRoom_;
                room_.name = r.room.name;
                players_ = keptPlayers_;
                localActor_ = r.actor;
                masterActor_ = keptMaster_;
                state_ = ClientState::Joined;
                resuming_ = false;
                seatDeadlineMs_ = 0;
                redirects_ = 0;
                spdlog::info("multiplayer: back in room {} as actor {}", room_.name, localActor_);
                each([](mp::MultiplayerListener* l) { l->onRoomResumed(); });
            },
            [&](proto::PlayerAway& a) {
                auto it = players_.find(a.actor);
                if (!inRoom() || it == players_.end()) return;
                auto p = makePlayer(it->second);
                each([&](mp::MultiplayerListener* l) { l->onPlayerAway(p, static_cast<int>(a.windowMs)); });
            },
            [&](proto::PlayerBack& b) {
                auto it = players_.find(b.actor);
                if (!inRoom() || it == players_.end()) return;
                auto p = makePlayer(it->second);
                each([&](mp::MultiplayerListener* l) { l->onPlayerBack(p); });
            },
            [&](proto::JoinedLobby&) {
                inLobby_ = true;
                each([](mp::MultiplayerListener* l) { l->onJoinedLobby(); });
            },
            [&](proto::OpFailed& f) {
                auto code = static_cast<mp::ErrorCode>(f.code);
                if (state_ == ClientState::Joining) state_ = ClientState::ConnectedToMaster;
                // A join made again on another node fails as the request it answers.
                auto op = f.op;
                if (redirectedFrom_ && (op == proto::MsgType::JoinRoom || op == proto::MsgType::JoinOrCreate))
                    op = *redirectedFrom_;
                redirectedFrom_.reset();
                redirects_ = 0;
                switch (op) {
                    case proto::MsgType::JoinRandom:
                        each([&](mp::MultiplayerListener* l) { l->onJoinRandomFailed(code, f.message); });
                        break;
                    case proto::MsgType::CreateRoom:
                        each([&](mp::MultiplayerListener* l) { l->onCreateRoomFailed(code, f.message); });
                        break;
                    case proto::MsgType::JoinRoom:
                    case proto::MsgType::JoinOrCreate:
                        each([&](mp::MultiplayerListener* l) { l->onJoinRoomFailed(code, f.message); });
                        break;
                    case proto::MsgType::ResumeSeat: {
                        // Asked of a node that does not hold the seat (the one this
                        // client came in by, its room's node unreachable): the seat
                        // is not lost by that; the next try asks again.
                        if (code == mp::ErrorCode::ResumeRefused && askedAwayFromSeat(f.message)) break;
                        forgetKeptSeat();
                        spdlog::warn("multiplayer: the kept seat was not given back: {}", f.message);
                        each([&](mp::MultiplayerListener* l) { l->onResumeFailed(code, f.message); });
                        break;
                    }
                    default:
                        spdlog::warn("multiplayer: request {} failed: {}", static_cast<int>(f.op), f.message);
                        if (state_ == ClientState::Leaving) state_ = ClientState::ConnectedToMaster;
                        break;
                }
            },
            [&](proto::Redirect& r) { followRedirect(r); },
            [&](proto::Joined& j) {
                redirectedFrom_.reset();
                redirects_ = 0;
                room_ = std::move(j.room);
                players_.clear();
                for (auto& p : room_.players) players_[p.actor] = p;
                localActor_ = j.actor;
                masterActor_ = room_.masterActor;
                holdSeat_ = false;  // every join starts unheld
                state_ = ClientState::Joined;
                setSharedInRoom(true);
                if (j.created) each([](mp::MultiplayerListener* l) { l->onCreatedRoom(); });
                each([](mp::MultiplayerListener* l) { l->onJoinedRoom(); });
            },
            [&](proto::PlayerEntered& e) {
                if (!inRoom()) return;
                players_[e.player.actor] = e.player;
                auto p = makePlayer(e.player);
                each([&](mp::MultiplayerListener* l) { l->onPlayerEnteredRoom(p); });
            },
            [&](proto::PlayerLeft& left) {
                if (!inRoom()) return;
                auto it = players_.find(left.actor);
                if (it == players_.end()) return;
                auto p = makePlayer(it->second);
                players_.erase(it);
                int oldMaster = masterActor_;
                masterActor_ = left.masterActor;
                each([&](mp::MultiplayerListener* l) { l->onPlayerLeftRoom(p); });
                auto master = players_.find(masterActor_);
                if (masterActor_ != oldMaster && master != players_.end()) {
                    auto m = makePlayer(master->second);
                    each([&](mp::MultiplayerListener* l) { l->onMasterClientSwitched(m); });
                }
            },
            [&](proto::LeftRoom&) {
                room_ = {};
                players_.clear();
                localActor_ = masterActor_ = 0;
                setSharedInRoom(false);
                state_ = ClientState::ConnectedToMaster;
                each([](mp::MultiplayerListener* l) { l->onLeftRoom(); });
            },
            [&](proto::RoomPropsChanged& c) {
                if (!inRoom()) return;
                for (auto& [k, v] : c.props) {
                    if (v.isNull()) room_.props.erase(k);
                    else room_.props[k] = v;
                }
                if (c.open >= 0) room_.isOpen = c.open == 1;
                if (c.visible >= 0) room_.isVisible = c.visible == 1;
                each([&](mp::MultiplayerListener* l) { l->onRoomPropertiesUpdate(c.props); });
            },
            [&](proto::Error& e) { spdlog::warn("multiplayer: server error: {}", e.message); },
            [](auto&) {},
        },
        msg);
}

}  // namespace eb::mpclient
