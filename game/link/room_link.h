#pragma once
// RoomLink: the match events through the room of the multiplayer service.
//
// Sending: installs MatchLink's sink and flush, which encode the payload and
// raise the event reliably to the event's receiver set (outside a room the
// service sends nothing).
//
// Receiving: every event of the room passes the gate before any handler sees
// it. The peer is a program on the network, not necessarily a copy of this
// one, so an event is dropped, with a warning, when
//   - its sender is not the opponent in the room (another actor, the service),
//   - its code is not a match event,
//   - its payload does not fit the code (type, number of vectors, a number
//     that is not finite or not of sane size, a value out of its range).
// The device's own copies of events sent to all are dropped silently: every
// effect of a match event is meant for the other device, and a late own copy
// would repeat, out of place, what the sender has already done (move its cue
// ball while it aims, judge a shot it never watched).
#include <cstdint>
#include <functional>
#include <string>

#include "game/link/match_link.h"
#include "platform/multiplayer.h"

namespace eb::game {

enum class Admission { Deliver, OwnCopy, ForeignSender, UnknownCode, BadPayload };
const char* toString(Admission a);

struct AdmittedEvent {
    Admission admission = Admission::Deliver;
    EventPayload payload;     // set when delivered
    std::string reason;       // why it was dropped
};

// The gate alone: who sent it, who this device and its opponent are.
// opponentActor 0: no opponent known (nothing is accepted then).
AdmittedEvent admitEvent(std::uint8_t code, const mp::Value& value, int senderActor, int localActor,
                         int opponentActor);

class RoomLink : public mp::EventListener {
public:
    explicit RoomLink(mp::Multiplayer& multiplayer);
    ~RoomLink() override;
    RoomLink(const RoomLink&) = delete;
    RoomLink& operator=(const RoomLink&) = delete;

    void onEvent(std::uint8_t code, const mp::Value& payload, int senderActor) override;

    // The opponent's actor number; until set, the only other player in the room.
    void setOpponentActor(int actor) { opponentActor_ = actor; }
    int opponentActor() const;

    // Sees every event sent into the room and every event delivered from it
    // (not the dropped ones), in order: the match recorder follows the match so.
    using Observer = std::function<void(bool outgoing, std::uint8_t code, const EventPayload& payload)>;
    void setObserver(Observer observer) { observer_ = std::move(observer); }

    struct Stats {
        long sent = 0, sentBytes = 0, notSent = 0;
        long delivered = 0, ownCopies = 0, dropped = 0;
    };
    const Stats& stats() const { return stats_; }

private:
    void raise(const MatchEvent& e);
    mp::Multiplayer& mp_;
    int opponentActor_ = 0;
    Stats stats_;
    Observer observer_;
    MatchLink::Sink previousSink_;
    MatchLink::Flush previousFlush_;
};

}  // namespace eb::game
