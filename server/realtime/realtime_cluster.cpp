// The realtime service across nodes (the Redis side is
// server/cluster/room_directory.h). A room lives on the node where it was
// created; every node lists its rooms in Redis. A join of a room hosted by
// another node is answered with Redirect, naming that node's address: the
// client connects there and asks for the room by name, and a random join
// holds the seat for it meanwhile. So a match is played on one node and its
// events never cross the nodes.
//
// The fees and prizes of a room are settled by its node through the one
// ledger of the cluster's database. Each settlement is claimed once in Redis
// first, so that two nodes never both settle a match; and a paid match still
// open is recorded there, so that when its node dies (its liveness key
// expires) another node claims and settles it by the leaving rules, and
// tells its players when they try to take their seats back.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <unordered_set>

#include "server/cluster/cluster_bus.h"
#include "server/cluster/room_directory.h"
#include "server/realtime/realtime_service.h"
#include "server/realtime/realtime_session.h"
#include "server/realtime/room.h"

namespace eb::realtime {

using nlohmann::json;
using proto::ErrorCode;
using proto::MsgType;

namespace {
constexpr int kTakeAttempts = 3;
}

RealtimeService::~RealtimeService() {
    if (bus_) bus_->stop();
}

int32_t RealtimeService::clusterPlayers() const { return directory_ ? directory_->othersPlayers() : 0; }
int32_t RealtimeService::clusterRooms() const { return directory_ ? directory_->othersRooms() : 0; }

void RealtimeService::joinCluster(std::shared_ptr<cluster::ClusterBus> bus, std::string publicUrl) {
    bus_ = bus;
    directory_ = std::make_shared<cluster::RoomDirectory>(std::move(bus), std::move(publicUrl));
    cluster::RoomDirectory::Hooks hooks;
    hooks.counts = [this] {
        return std::pair<int32_t, int32_t>{playersOnline_.load(), static_cast<int32_t>(rooms_.count())};
    };
    hooks.relist = [this](const std::vector<std::string>& names) {
        std::unordered_set<std::string> wanted(names.begin(), names.end());
        for (auto& room : rooms_.all())
            if (wanted.count(room->name)) rooms_.observe(room);
    };
    hooks.settleLost = [this](const cluster::LostMatch& m) { clusterSettleLost(m); };
    hooks.periodic = [this] { tablePrizes_.retryClaims(rooms_); };
    directory_->attach(std::move(hooks));
    rooms_.setObserver([this](const Room& room) { clusterList(room); });
    tableFees_.setOnPaid([this](const Room& room) { clusterRecordMatch(room); });
    tablePrizes_.setCluster(PrizeCluster{
        [this](const Room& room) { clusterRecordMatch(room); },
        [this](const std::string& key, int match) { return directory_->claimSettlement(key, match); },
        [this](const std::string& key) { directory_->forgetMatch(key); }});
    spdlog::info("realtime: rooms shared with the cluster; clients are sent here at {}", directory_->publicUrl());
}

void RealtimeService::clusterList(const Room& room) {
    cluster::ListedRoom l;
    l.name = room.name;
    l.maxPlayers = room.maxPlayers;
    l.randomJoinable = room.isVisible && room.isOpen;
    l.createdMs = room.createdMs;
    l.removed = room.removed;
    for (auto& m : room.members) l.members.push_back(m.info.userId);
    l.indexKeys = RoomRegistry::indexKeysOf(room.props, room.lobbyProps);
    directory_->sync(l);
}

void RealtimeService::clusterRecordMatch(const Room& room) {
    const int match = room.fee.paidMatches;
    if (room.fee.fee <= 0 || match == 0 || room.prize.settledMatches >= match || room.fee.key.empty()) return;
    json players = json::array(), reports = json::array();
    for (auto& [actor, user] : room.fee.players) {
        std::string nickname;
        for (auto& m : room.members)
            if (m.info.actor == actor) nickname = m.info.nickname;
        players.push_back({actor, user, nickname});
    }
    int32_t judged = 0, striker = 0;
    if (room.prize.match == match) {
        for (auto& r : room.prize.reports) reports.push_back({r.from, r.winner, r.reason});
        judged = room.prize.judgedWinner;
        striker = room.prize.lastStriker;
    }
    directory_->recordMatch(room.fee.key, json{{"room", room.name},
                                               {"key", room.fee.key},
                                               {"match", match},
                                               {"fee", room.fee.fee},
                                               {"players", players},
                                               {"reports", reports},
                                               {"judged", judged},
                                               {"striker", striker}});
}

void RealtimeService::clusterSettleLost(const cluster::LostMatch& lost) {
    const json& b = lost.body;
    LostMatchRecord m;
    try {
        m.room = b.at("room").get<std::string>();
        m.key = b.at("key").get<std::string>();
        m.match = b.at("match").get<int>();
        m.fee = b.at("fee").get<long long>();
        for (auto& p : b.at("players")) {
            m.players.emplace_back(p.at(0).get<int32_t>(), p.at(1).get<std::string>());
            if (p.size() > 2 && p[2].is_string()) m.nicknames[p[0].get<int32_t>()] = p[2].get<std::string>();
        }
        for (auto& r : b.at("reports"))
            m.reports.push_back({r.at(0).get<int32_t>(), r.at(1).get<int32_t>(), r.at(2).get<std::string>()});
        m.judged = b.value("judged", 0);
        m.striker = b.value("striker", 0);
    } catch (const std::exception& e) {
        spdlog::error("cluster: the record of a match of node {} is not readable ({}): not settled", lost.node, e.what());
        return;
    }
    if (m.fee <= 0 || m.players.size() != 2) return;
    auto text = tablePrizes_.settleLost(m);
    directory_->noteLost(m.room, text, std::max<int64_t>(settings_.resumeWindowMs, 60000) * 2);
}

std::string RealtimeService::clusterLostNote(const std::string& room) {
    return directory_ ? directory_->lostNote(room) : std::string();
}

void RealtimeService::clusterUnlist(const std::string& room) {
    cluster::ListedRoom gone;
    gone.name = room;
    gone.removed = true;
    directory_->sync(gone);
}

std::string RealtimeService::clusterRoomUrl(const std::string& room) {
    if (!directory_) return {};
    auto owner = directory_->ownerOf(room);
    if (!owner || *owner == directory_->nodeId()) return {};
    return directory_->urlOf(*owner);
}

ClusterAnswer RealtimeService::clusterJoinRandom(const mp::Properties& expected, const Joiner& who,
                                                 const std::optional<proto::RoomOptions>& createIfNone) {
    std::optional<proto::RoomOptions> options = createIfNone;
    std::optional<cluster::ListedRoom> fresh;
    if (options) {
        std::string why;
        if (!rooms_.checkOptions(*options, why)) return {JoinOutcome{ErrorCode::InvalidArgument, why, nullptr, 0}, {}};
        fresh.emplace();
        fresh->maxPlayers = options->maxPlayers;
        fresh->randomJoinable = options->isVisible && options->isOpen;
        fresh->createdMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        fresh->members = {who.userId};
        fresh->indexKeys = RoomRegistry::indexKeysOf(options->props, options->lobbyProps);
    }
    const auto wanted = RoomRegistry::wantedKeys(expected);
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        if (fresh) fresh->name = rooms_.newRoomName();
        auto t = directory_->take(wanted, who.userId, fresh ? &*fresh : nullptr);
        using Kind = cluster::TakeResult::Kind;
        switch (t.kind) {
            case Kind::Unreachable: return {};
            case Kind::None:
                if (fresh) continue;  // the fresh name was taken meanwhile
                return {JoinOutcome{ErrorCode::NoMatchFound, "no match found", nullptr, 0}, {}};
            case Kind::Listed: {
                auto out = rooms_.create(t.room, *options, who);
                if (out.error != ErrorCode::Ok) clusterUnlist(t.room);
                return {out, {}};
            }
            case Kind::Taken:
                if (t.node == directory_->nodeId()) {
                    auto out = rooms_.join(t.room, who);
                    if (out.error == ErrorCode::Ok) return {out, {}};
                    continue;  // it filled or went meanwhile: the next one
                }
                if (auto url = directory_->urlOf(t.node); !url.empty())
                    return {{}, proto::Redirect{MsgType::JoinRandom, t.room, url}};
                continue;
        }
    }
    return {JoinOutcome{ErrorCode::NoMatchFound, "no match found", nullptr, 0}, {}};
}

ClusterAnswer RealtimeService::clusterJoin(const std::string& name, const Joiner& who) {
    if (rooms_.exists(name)) {
        // A seat may be held for a player on its way from another node.
        auto seat = directory_->enter(name, who.userId);
        if (seat && *seat == 0) return {JoinOutcome{ErrorCode::RoomFull, "room full", nullptr, 0}, {}};
        return {rooms_.join(name, who), {}};
    }
    if (auto url = clusterRoomUrl(name); !url.empty()) return {{}, proto::Redirect{MsgType::JoinRoom, name, url}};
    return {rooms_.join(name, who), {}};
}

ClusterAnswer RealtimeService::clusterJoinOrCreate(const std::string& name, const proto::RoomOptions& options,
                                                   const Joiner& who) {
    if (name.empty()) return {rooms_.joinOrCreate(name, options, who), {}};
    if (rooms_.exists(name)) {
        auto seat = directory_->enter(name, who.userId);
        if (seat && *seat == 0) return {JoinOutcome{ErrorCode::RoomFull, "room full", nullptr, 0}, {}};
        return {rooms_.joinOrCreate(name, options, who), {}};
    }
    auto owner = directory_->claim(name);
    if (!owner) return {};
    if (*owner != directory_->nodeId()) {
        if (auto url = directory_->urlOf(*owner); !url.empty())
            return {{}, proto::Redirect{MsgType::JoinOrCreate, name, url}};
        return {JoinOutcome{ErrorCode::ServerFull, "the room's node cannot be reached", nullptr, 0}, {}};
    }
    auto out = rooms_.joinOrCreate(name, options, who);
    if (out.error != ErrorCode::Ok && !rooms_.exists(name)) clusterUnlist(name);
    return {out, {}};
}

ClusterAnswer RealtimeService::clusterCreate(const std::string& name, const proto::RoomOptions& options,
                                             const Joiner& who) {
    const std::string chosen = name.empty() ? rooms_.newRoomName() : name;
    if (!rooms_.exists(chosen)) {
        auto owner = directory_->claim(chosen);
        if (!owner) return {};
        if (*owner != directory_->nodeId())
            return {JoinOutcome{ErrorCode::RoomExists, "room already exists", nullptr, 0}, {}};
    }
    auto out = rooms_.create(chosen, options, who);
    if (out.error != ErrorCode::Ok && !rooms_.exists(chosen)) clusterUnlist(chosen);
    return {out, {}};
}

}  // namespace eb::realtime
