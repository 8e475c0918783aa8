#include "game/link/room_link.h"

#include "game/link/event_codec.h"
#include "game/link/event_codes.h"
#include "platform/engine.h"
#include "protocol/value_codec.h"

namespace eb::game {

namespace {
constexpr long kLoggedDrops = 50;  // then every 100th
}  // namespace

const char* toString(Admission a) {
    switch (a) {
        case Admission::Deliver: return "delivered";
        case Admission::OwnCopy: return "own copy";
        case Admission::ForeignSender: return "foreign sender";
        case Admission::UnknownCode: return "unknown code";
        case Admission::BadPayload: return "bad payload";
    }
    return "?";
}

AdmittedEvent admitEvent(std::uint8_t code, const mp::Value& value, int senderActor, int localActor,
                         int opponentActor) {
    AdmittedEvent out;
    if (localActor != 0 && senderActor == localActor) {
        out.admission = Admission::OwnCopy;
        return out;
    }
    if (opponentActor == 0 || senderActor != opponentActor) {
        out.admission = Admission::ForeignSender;
        out.reason = "actor " + std::to_string(senderActor) + " is not the opponent" +
                     (opponentActor ? " (actor " + std::to_string(opponentActor) + ")" : std::string(" (none yet)"));
        return out;
    }
    if (!ev::findEvent(code)) {
        out.admission = Admission::UnknownCode;
        out.reason = "not a match event";
        return out;
    }
    DecodedPayload d = decodePayload(code, value);
    if (!d) {
        out.admission = Admission::BadPayload;
        out.reason = d.error;
        return out;
    }
    out.payload = std::move(*d.payload);
    return out;
}

RoomLink::RoomLink(mp::Multiplayer& multiplayer) : mp_(multiplayer) {
    previousSink_ = MatchLink::setSink([this](const MatchEvent& e) { raise(e); });
    previousFlush_ = MatchLink::setFlush([this] { mp_.flush(); });
    mp_.addEventListener(this);
}

RoomLink::~RoomLink() {
    mp_.removeEventListener(this);
    MatchLink::setSink(std::move(previousSink_));
    MatchLink::setFlush(std::move(previousFlush_));
}

int RoomLink::opponentActor() const {
    if (opponentActor_) return opponentActor_;
    auto others = mp_.otherPlayers();
    return others.size() == 1 ? others.front().actorNumber : 0;
}

void RoomLink::raise(const MatchEvent& e) {
    const mp::Value value = encodePayload(e.payload);
    const auto group = e.receivers == Receivers::All ? mp::ReceiverGroup::All : mp::ReceiverGroup::Others;
    if (mp_.raiseEvent(e.code, value, group)) {
        ++stats_.sent;
        stats_.sentBytes += long(mp::encodeValue(value).size());
        if (observer_) observer_(true, e.code, e.payload);
    } else {
        ++stats_.notSent;  // outside a room the service sends nothing
    }
}

void RoomLink::onEvent(std::uint8_t code, const mp::Value& payload, int senderActor) {
    const auto local = mp_.localPlayer();
    AdmittedEvent a = admitEvent(code, payload, senderActor, local ? local->actorNumber : 0, opponentActor());
    switch (a.admission) {
        case Admission::Deliver:
            ++stats_.delivered;
            if (observer_) observer_(false, code, a.payload);
            MatchLink::deliver(code, a.payload);
            return;
        case Admission::OwnCopy:
            ++stats_.ownCopies;
            return;
        default:
            ++stats_.dropped;
            // A peer that keeps sending garbage does not flood the log.
            if (stats_.dropped > kLoggedDrops && stats_.dropped % 100 != 0) return;
            log::warn("match event " + std::to_string(code) + " from actor " + std::to_string(senderActor) +
                      " dropped (" + toString(a.admission) + "): " + a.reason);
            return;
    }
}

}  // namespace eb::game
