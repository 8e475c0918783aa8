#pragma once
// Every room of the service by name, in creation order for random join.
// Joining and leaving lock the registry, then the room; the joiner's Joined and
// the others' PlayerEntered / PlayerLeft are queued while the room is locked,
// so that no event of the room can overtake them.
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include "protocol/realtime_protocol.h"
#include "server/realtime/room.h"

namespace eb {
class Gauge;
}

namespace eb::realtime {

struct RealtimeSettings;

struct JoinOutcome {
    proto::ErrorCode error = proto::ErrorCode::Ok;
    std::string message;
    std::shared_ptr<Room> room;
    int32_t actor = 0;
};

struct Joiner {
    std::string userId, nickname;
    std::shared_ptr<RealtimeSession> session;
};

class RoomRegistry {
public:
    RoomRegistry(const RealtimeSettings& settings, Gauge* roomsGauge);

    // An empty name gets a service-assigned one.
    JoinOutcome create(std::string name, proto::RoomOptions options, const Joiner& who);
    JoinOutcome join(const std::string& name, const Joiner& who);
    JoinOutcome joinOrCreate(const std::string& name, proto::RoomOptions options, const Joiner& who);
    // The oldest visible, open, not full room whose lobby properties match.
    JoinOutcome joinRandom(const mp::Properties& expected, const Joiner& who);
    // Removes the member; tells the others; removes the room when it is empty.
    void leave(const std::shared_ptr<Room>& room, int32_t actor, proto::LeaveReason reason);

    size_t count() const;

private:
    JoinOutcome enterLocked(const std::shared_ptr<Room>& room, const Joiner& who, bool created);
    JoinOutcome createLocked(std::string name, proto::RoomOptions options, const Joiner& who);
    bool validOptions(proto::RoomOptions& options, std::string& why) const;

    const RealtimeSettings& settings_;
    Gauge* roomsGauge_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Room>> byName_;
    std::map<uint64_t, std::shared_ptr<Room>> bySeq_;
    uint64_t nextSeq_ = 1;
    std::mt19937_64 rng_{std::random_device{}()};
};

}  // namespace eb::realtime
