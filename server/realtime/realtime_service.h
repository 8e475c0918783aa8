#pragma once
// The realtime rooms service on the WebSocket path "/realtime": a master
// connection per player (authenticated with a signed "realtime" token), the
// default lobby, rooms with lobby-visible properties, random and named joins,
// events to all or to the others, keep-alive of paused clients and time-outs.
#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "server/common/token.h"
#include "server/net/ws_types.h"
#include "server/realtime/log_throttle.h"
#include "server/realtime/realtime_settings.h"
#include "server/realtime/room_registry.h"
#include "server/realtime/table_fees.h"
#include "server/realtime/table_prizes.h"

namespace eb {
struct ServerContext;
class Counter;
class Gauge;
}  // namespace eb

namespace eb::cluster {
class ClusterBus;
class RoomDirectory;
struct LostMatch;
}  // namespace eb::cluster

namespace eb::realtime {

class RealtimeSession;

// A clustered join's answer: the join here, or where the room is; neither
// when Redis did not answer (the node then decides alone).
struct ClusterAnswer {
    std::optional<JoinOutcome> join;
    std::optional<proto::Redirect> redirect;
};

class RealtimeService : public net::WsEndpoint, public std::enable_shared_from_this<RealtimeService> {
public:
    RealtimeService(ServerContext& ctx, RealtimeSettings settings);
    ~RealtimeService() override;  // stops the cluster bus before the state its work uses goes

    // With several nodes (realtime_cluster.cpp): the rooms are listed in
    // Redis, random joins match players of every node, a join of a room that
    // another node hosts is answered with that node's address (publicUrl:
    // where clients reach this node), and the open paid matches of a dead
    // node are settled here. Before the bus starts.
    void joinCluster(std::shared_ptr<cluster::ClusterBus> bus, std::string publicUrl);
    cluster::RoomDirectory* directory() const { return directory_.get(); }
    ClusterAnswer clusterJoinRandom(const mp::Properties& expected, const Joiner& who,
                                    const std::optional<proto::RoomOptions>& createIfNone);
    ClusterAnswer clusterJoin(const std::string& name, const Joiner& who);
    ClusterAnswer clusterJoinOrCreate(const std::string& name, const proto::RoomOptions& options, const Joiner& who);
    ClusterAnswer clusterCreate(const std::string& name, const proto::RoomOptions& options, const Joiner& who);
    // What the players of a room lost with its node are told (empty: nothing known).
    std::string clusterLostNote(const std::string& room);
    // Where a room of another living node is served; empty when it is here,
    // nowhere, or its node is gone.
    std::string clusterRoomUrl(const std::string& room);

    // Registers the WebSocket path, the time-out ticker and the shutdown hook.
    void attach(ServerContext& ctx);

    net::WsOptions options() const override;
    std::shared_ptr<net::WsHandler> open(std::shared_ptr<net::WsPeer> peer, const net::HttpRequest& upgrade) override;

    // Drops the sessions that timed out and gives up the kept seats past
    // their window; called by the ticker.
    void tick();
    void giveUpExpiredSeats(int64_t nowMs);
    // Tells every client that the server stops and closes its connection.
    void shutdown();

    const RealtimeSettings& settings() const { return settings_; }
    const std::string& tokenSecret() const { return tokenSecret_; }
    // True for a token issued before its user's password was reset.
    bool tokenRevoked(const token::Claims& claims) const { return revocations_->revoked(claims); }
    RoomRegistry& rooms() { return rooms_; }
    // Entry fees of table rooms; the ledger is set before the server starts.
    TableFees& tableFees() { return tableFees_; }
    // Prizes of table rooms, settled from the players' outcome reports.
    TablePrizes& tablePrizes() { return tablePrizes_; }
    // The lobby's counts: this node's and, in a cluster, the other nodes' as they last told.
    int32_t playersOnline() const;
    int32_t roomsOnline() const;
    bool stopping() const { return stopping_.load(); }

    // Session bookkeeping.
    void authenticated(const std::shared_ptr<RealtimeSession>& s);  // replaces an older session of the same user
    void closed(RealtimeSession* s, bool wasAuthenticated);

    struct Counters {
        Counter* eventsIn;
        Counter* eventsOut;
        Counter* eventsDropped;
        Counter* errMalformed;
        Counter* errFlood;
        Counter* errAuth;
        Counter* errTimeout;
        Counter* errOversized;
        Counter* errRequest;
        Counter* seatsKept;
        Counter* resumes;
        Counter* resumesRefused;
        Counter* seatsGivenUp;
        Gauge* players;
        Gauge* rooms;
    } counters;

    static int64_t nowMs();

    // Lines about misbehaving clients (malformed, oversized, flooding,
    // refused): a few per window, the rest counted.
    LogThrottle badClientLog{20, 10000};
    // Writes such a line through the throttle.
    template <class... Args>
    void logBadClient(spdlog::level::level_enum level, fmt::format_string<Args...> f, Args&&... args) {
        uint64_t skipped = 0;
        if (!badClientLog.allow(nowMs(), &skipped)) return;
        auto line = fmt::format(f, std::forward<Args>(args)...);
        if (skipped) line += fmt::format(" ({} similar lines left out before this one)", skipped);
        spdlog::log(level, "{}", line);
    }

private:
    // Room locked: the room as the other nodes see it.
    void clusterList(const Room& room);
    // A room claimed or listed here that was not made after all leaves the directory.
    void clusterUnlist(const std::string& room);
    // Room locked: its open paid match, for the other nodes.
    void clusterRecordMatch(const Room& room);
    void clusterSettleLost(const cluster::LostMatch& m);
    int32_t clusterPlayers() const;
    int32_t clusterRooms() const;

    std::shared_ptr<cluster::ClusterBus> bus_;
    std::shared_ptr<cluster::RoomDirectory> directory_;
    RealtimeSettings settings_;
    std::string tokenSecret_;
    const token::Revocations* revocations_;
    RoomRegistry rooms_;
    TableFees tableFees_;
    TablePrizes tablePrizes_;
    std::atomic<int32_t> playersOnline_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::unordered_map<uint64_t, std::shared_ptr<RealtimeSession>> sessions_;
    std::unordered_map<std::string, std::weak_ptr<RealtimeSession>> byUser_;
};

}  // namespace eb::realtime
