#include "server/realtime/room_registry.h"

#include <cstdio>

#include "protocol/value_codec.h"
#include "server/common/metrics.h"
#include "server/realtime/realtime_session.h"
#include "server/realtime/realtime_settings.h"

namespace eb::realtime {

using proto::ErrorCode;

namespace {
constexpr size_t kMaxNameBytes = 128;
}

RoomRegistry::RoomRegistry(const RealtimeSettings& settings, Gauge* roomsGauge)
    : settings_(settings), roomsGauge_(roomsGauge) {}

size_t RoomRegistry::count() const {
    std::lock_guard lock(mutex_);
    return byName_.size();
}

bool RoomRegistry::validOptions(proto::RoomOptions& o, std::string& why) const {
    if (o.maxPlayers == 0) o.maxPlayers = settings_.maxPlayersPerRoom;
    if (o.maxPlayers < 1 || o.maxPlayers > settings_.maxPlayersPerRoom) {
        why = "maximum players must be 1 to " + std::to_string(settings_.maxPlayersPerRoom);
        return false;
    }
    std::string encoded;
    mp::encodeValue(mp::Value(o.props), encoded);
    if (static_cast<int64_t>(encoded.size()) > settings_.maxPropertyBytes) {
        why = "room properties too large";
        return false;
    }
    if (o.lobbyProps.size() > 32) {
        why = "too many lobby properties";
        return false;
    }
    return true;
}

JoinOutcome RoomRegistry::enterLocked(const std::shared_ptr<Room>& room, const Joiner& who, bool created) {
    // Registry and room are locked.
    Member m{{room->nextActor++, who.userId, who.nickname}, who.session};
    if (room->masterActor == 0) room->masterActor = m.info.actor;
    auto entered = std::make_shared<std::string>();
    proto::encode(proto::ServerMessage(proto::PlayerEntered{m.info}), *entered);
    for (auto& other : room->members) other.session->send(entered);
    room->members.push_back(m);
    auto joined = std::make_shared<std::string>();
    proto::encode(proto::ServerMessage(proto::Joined{room->state(), m.info.actor, created}), *joined);
    who.session->send(std::move(joined));
    return {ErrorCode::Ok, {}, room, m.info.actor};
}

JoinOutcome RoomRegistry::createLocked(std::string name, proto::RoomOptions options, const Joiner& who) {
    std::string why;
    if (name.size() > kMaxNameBytes) return {ErrorCode::InvalidArgument, "room name too long", nullptr, 0};
    if (!validOptions(options, why)) return {ErrorCode::InvalidArgument, why, nullptr, 0};
    if (static_cast<int64_t>(byName_.size()) >= settings_.maxRooms)
        return {ErrorCode::ServerFull, "too many rooms", nullptr, 0};
    if (name.empty()) {
        do {
            char buf[24];
            std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(rng_()));
            name = buf;
        } while (byName_.count(name));
    } else if (byName_.count(name)) {
        return {ErrorCode::RoomExists, "room already exists", nullptr, 0};
    }
    auto room = std::make_shared<Room>(name, nextSeq_++, options);
    byName_[name] = room;
    bySeq_[room->seq] = room;
    if (roomsGauge_) roomsGauge_->add();
    std::lock_guard roomLock(room->mutex);
    return enterLocked(room, who, true);
}

JoinOutcome RoomRegistry::create(std::string name, proto::RoomOptions options, const Joiner& who) {
    std::lock_guard lock(mutex_);
    return createLocked(std::move(name), std::move(options), who);
}

JoinOutcome RoomRegistry::join(const std::string& name, const Joiner& who) {
    std::lock_guard lock(mutex_);
    auto it = byName_.find(name);
    if (it == byName_.end()) return {ErrorCode::RoomNotFound, "room not found", nullptr, 0};
    auto room = it->second;
    std::lock_guard roomLock(room->mutex);
    if (!room->isOpen) return {ErrorCode::RoomClosed, "room closed", nullptr, 0};
    if (room->full()) return {ErrorCode::RoomFull, "room full", nullptr, 0};
    return enterLocked(room, who, false);
}

JoinOutcome RoomRegistry::joinOrCreate(const std::string& name, proto::RoomOptions options, const Joiner& who) {
    if (name.empty()) return {ErrorCode::InvalidArgument, "a room name is needed", nullptr, 0};
    std::lock_guard lock(mutex_);
    auto it = byName_.find(name);
    if (it == byName_.end()) return createLocked(name, std::move(options), who);
    auto room = it->second;
    std::lock_guard roomLock(room->mutex);
    if (!room->isOpen) return {ErrorCode::RoomClosed, "room closed", nullptr, 0};
    if (room->full()) return {ErrorCode::RoomFull, "room full", nullptr, 0};
    return enterLocked(room, who, false);
}

JoinOutcome RoomRegistry::joinRandom(const mp::Properties& expected, const Joiner& who) {
    std::lock_guard lock(mutex_);
    for (auto& [seq, room] : bySeq_) {
        std::lock_guard roomLock(room->mutex);
        if (room->matches(expected)) return enterLocked(room, who, false);
    }
    return {ErrorCode::NoMatchFound, "no match found", nullptr, 0};
}

void RoomRegistry::leave(const std::shared_ptr<Room>& room, int32_t actor, proto::LeaveReason reason) {
    std::lock_guard lock(mutex_);
    std::lock_guard roomLock(room->mutex);
    auto& ms = room->members;
    auto it = std::find_if(ms.begin(), ms.end(), [&](const Member& m) { return m.info.actor == actor; });
    if (it == ms.end()) return;
    ms.erase(it);
    if (room->masterActor == actor) room->masterActor = ms.empty() ? 0 : ms.front().info.actor;
    if (!ms.empty()) {
        auto left = std::make_shared<std::string>();
        proto::encode(proto::ServerMessage(proto::PlayerLeft{actor, reason, room->masterActor}), *left);
        for (auto& other : ms) other.session->send(left);
        return;
    }
    room->removed = true;
    byName_.erase(room->name);
    bySeq_.erase(room->seq);
    if (roomsGauge_) roomsGauge_->sub();
}

}  // namespace eb::realtime
