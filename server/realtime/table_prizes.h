#pragma once
// Prizes of table rooms. Once both stakes of a match are taken (table_fees.h),
// each device reports the match's outcome with event 196, a map
// {"match": N, "winner": ACTOR, "reason": TEXT}, which the server keeps to
// itself. The prize, twice the fee less the house's fifth, goes to the winner
// once, keyed by the room and the match number, when
//   - both reports name the same winner;
//   - they name different winners: the disagreement is logged with both
//     reports, counted, and settled by the report of the device that struck
//     the deciding shot (only that device judges it; the other one repeats
//     what the striker's end-of-match event told it);
//   - one device leaves: before anything decided the match, the one who
//     stays wins by forfeit; once the match is decided (a report, or the
//     striker's end-of-match event), the leave changes nothing and what was
//     reported settles it; once the room's next fee was refused nobody
//     forfeits by leaving.
// The settlement is published to the room as the property "settled", a map
// {"match", "winner" (actor), "winnerId", "prize", "reason", "key"} ("key" is
// the room's identity in the ledger). Rooms without a fee pay nothing.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

#include "server/realtime/room.h"

namespace eb {
class Counter;
}

namespace eb::realtime {

class Room;
class RoomRegistry;

inline constexpr uint8_t kOutcomeEvent = 196;
inline constexpr uint8_t kStrikeEvent = 0;
inline constexpr uint8_t kStrikerWonEvent = 19;
inline constexpr uint8_t kStrikerLostEvent = 20;

// The prize of a fee: 2 x fee x 0.8, to the nearest coin, ties to even.
long long prizeOf(long long fee);

struct PrizeLedger {
    // Pays `amount` to `player` once per room key and match; true when paid
    // now or before.
    std::function<bool(const std::string& roomKey, int match, const std::string& player, long long amount)> pay;
    // Gives a player's stake of that match back, once.
    std::function<bool(const std::string& roomKey, int match, const std::string& player, long long fee)> refund;
};

// With several nodes (realtime_cluster.cpp): each settlement is claimed once
// across the nodes before it is paid, and an open paid match is recorded for
// the other nodes, which settle it when its node dies.
struct PrizeCluster {
    // Room locked: the open match changed (its fees taken, a report, the striker's verdict).
    std::function<void(const Room&)> record;
    // true: this node settles it; false: another node does or did; nothing: ask again later.
    std::function<std::optional<bool>(const std::string& roomKey, int match)> claim;
    // The match is settled: its record goes.
    std::function<void(const std::string& roomKey)> forget;
};

// A paid match of a room lost with its node, as the node recorded it.
struct LostMatchRecord {
    std::string room, key;
    int match = 0;
    long long fee = 0;
    std::vector<std::pair<int32_t, std::string>> players;
    std::map<int32_t, std::string> nicknames;  // by actor, for the players' note
    std::vector<RoomPrizeState::Report> reports;
    int32_t judged = 0, striker = 0;
};

class TablePrizes {
public:
    void setLedger(PrizeLedger ledger) { ledger_ = std::move(ledger); }
    void setCluster(PrizeCluster cluster) { cluster_ = std::move(cluster); }
    // Room locked: records the open match for the other nodes (no-op alone).
    void record(const Room& room) const {
        if (cluster_.record) cluster_.record(room);
    }
    void setCounters(Counter* settled, Counter* disagreements) {
        settled_ = settled;
        disagreements_ = disagreements;
    }

    // Every event raised in a room passes here first; false: it is the
    // server's (an outcome report) and is not delivered.
    bool onEvent(RoomRegistry& rooms, const std::shared_ptr<Room>& room, int32_t actor, uint8_t code,
                 std::string_view payload);
    // Before `actor` leaves the room (for good: left, dropped or timed out).
    void beforeLeave(RoomRegistry& rooms, const std::shared_ptr<Room>& room, int32_t actor);
    // A match whose node died, claimed by this node: settled by the leaving
    // rules as if both players left at once (what was reported decides; an
    // undecided match was neither player's to lose, and both stakes go
    // back). Returns a line for its players.
    std::string settleLost(const LostMatchRecord& m);
    // Settlements whose claim could not be asked (Redis out of reach), asked again.
    void retryClaims(RoomRegistry& rooms);

private:
    struct Settlement {
        int match = 0;
        int32_t winner = 0;
        std::string winnerId, reason, key;
        long long prize = 0;
    };
    void pay(RoomRegistry& rooms, const std::shared_ptr<Room>& room, const Settlement& s);
    void payClaimed(RoomRegistry& rooms, const std::shared_ptr<Room>& room, const Settlement& s);

    PrizeLedger ledger_;
    PrizeCluster cluster_;
    std::mutex pendingMutex_;
    std::vector<std::pair<std::shared_ptr<Room>, Settlement>> pending_;
    Counter* settled_ = nullptr;
    Counter* disagreements_ = nullptr;
};

}  // namespace eb::realtime
