#include "server/realtime/table_prizes.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "protocol/value_codec.h"
#include "server/common/metrics.h"
#include "server/realtime/room.h"
#include "server/realtime/room_registry.h"

namespace eb::realtime {

long long prizeOf(long long fee) {
    const double pot = 2.0 * static_cast<double>(fee);
    // rint rounds to the nearest integer, ties to even (the default mode).
    return static_cast<long long>(std::rint(pot + pot * -0.2));
}

namespace {

constexpr size_t kMaxReasonBytes = 64;

using Report = RoomPrizeState::Report;

// Room locked. The number of the room's latest paid match when its outcome
// is still open (0 otherwise), with the prize state brought to that match.
int openMatch(Room& room) {
    const int m = room.fee.paidMatches;
    if (room.fee.fee <= 0 || m == 0) return 0;
    auto& p = room.prize;
    if (p.match != m) {
        p.match = m;
        p.lastStriker = 0;
        p.judgedWinner = 0;
        p.reports.clear();
    }
    return p.settledMatches >= m ? 0 : m;
}

bool isPlayer(const Room& room, int32_t actor) {
    return std::any_of(room.fee.players.begin(), room.fee.players.end(), [&](auto& p) { return p.first == actor; });
}

int32_t otherPlayer(const Room& room, int32_t actor) {
    for (auto& p : room.fee.players)
        if (p.first != actor) return p.first;
    return 0;
}

std::string userOf(const Room& room, int32_t actor) {
    for (auto& p : room.fee.players)
        if (p.first == actor) return p.second;
    return {};
}

const Report* reportOf(const Room& room, int32_t actor) {
    for (auto& r : room.prize.reports)
        if (r.from == actor) return &r;
    return nullptr;
}

std::string describe(const Room& room, const Report& r) {
    return "actor " + std::to_string(r.from) + " (" + userOf(room, r.from) + ") says actor " +
           std::to_string(r.winner) + " won (" + r.reason + ")";
}

struct Verdict {
    int32_t winner = 0;  // 0: nobody wins
    std::string reason;
    bool disagreement = false;
};

// Room locked, match open. The outcome once it is known; nothing while a
// player still in the room (other than `leaving`) has not reported.
std::optional<Verdict> decide(const Room& room, int32_t leaving) {
    const auto& p = room.prize;
    bool waiting = false;
    for (auto& [actor, user] : room.fee.players) {
        bool present = actor != leaving && room.member(actor) != nullptr;
        if (present && !reportOf(room, actor)) waiting = true;
    }
    const bool decided = !p.reports.empty() || p.judgedWinner != 0;
    if (!decided) {
        // Nothing decided the match and a player leaves: the other wins by forfeit.
        if (leaving == 0) return std::nullopt;
        // A room whose next match could not be paid is over: its players
        // were past the match, and nobody forfeits it by leaving now.
        if (room.fee.refused) return Verdict{0, "abandoned"};
        int32_t other = otherPlayer(room, leaving);
        if (other == 0 || !room.member(other) || other == leaving) return Verdict{0, "abandoned"};
        return Verdict{other, "forfeit"};
    }
    if (waiting) return std::nullopt;
    const Report* striker = p.lastStriker ? reportOf(room, p.lastStriker) : nullptr;
    if (p.reports.size() == 2 && p.reports[0].winner != p.reports[1].winner) {
        if (striker) return Verdict{striker->winner, striker->reason, true};
        if (p.judgedWinner) return Verdict{p.judgedWinner, "judged", true};
        return Verdict{p.reports[0].winner, p.reports[0].reason, true};
    }
    if (p.reports.empty()) return Verdict{p.judgedWinner, "judged"};
    const Report& r = p.reports.front();
    // One report, the other device gone: the striker's own word outweighs it.
    if (p.reports.size() == 1 && p.judgedWinner && r.from != p.lastStriker && r.winner != p.judgedWinner)
        return Verdict{p.judgedWinner, "judged", true};
    return Verdict{r.winner, r.reason};
}

}  // namespace

bool TablePrizes::onEvent(RoomRegistry& rooms, const std::shared_ptr<Room>& room, int32_t actor, uint8_t code,
                          std::string_view payloadBytes) {
    if (code != kOutcomeEvent && code != kStrikeEvent && code != kStrikerWonEvent && code != kStrikerLostEvent)
        return true;
    Settlement s;
    {
        std::lock_guard lock(room->mutex);
        const int m = openMatch(*room);
        auto& p = room->prize;
        if (m == 0 || !isPlayer(*room, actor)) return code != kOutcomeEvent;
        if (code == kStrikeEvent) {
            p.lastStriker = actor;
            return true;
        }
        if (code == kStrikerWonEvent || code == kStrikerLostEvent) {
            if (actor == p.lastStriker && p.judgedWinner == 0) {
                p.judgedWinner = code == kStrikerWonEvent ? actor : otherPlayer(*room, actor);
                record(*room);
            }
            return true;
        }
        mp::Value payload;
        if (!mp::decodeValue(payloadBytes, payload)) payload = mp::Value();
        const mp::Value* match = payload.find("match");
        const mp::Value* winner = payload.find("winner");
        const mp::Value* reason = payload.find("reason");
        if (!match || !match->isInteger() || match->asInt64() != m || !winner || !winner->isInteger() ||
            !isPlayer(*room, winner->asInt()) || reportOf(*room, actor)) {
            spdlog::info("realtime: outcome report of actor {} in room {} ignored (not one for match {})", actor,
                         room->name, m);
            return false;
        }
        std::string why = reason ? reason->asString() : std::string();
        if (why.size() > kMaxReasonBytes) why.resize(kMaxReasonBytes);
        p.reports.push_back(Report{actor, winner->asInt(), why});
        auto verdict = decide(*room, 0);
        if (!verdict) {
            record(*room);
            return false;
        }
        if (verdict->disagreement) {
            std::string both;
            for (auto& r : p.reports) both += (both.empty() ? "" : "; ") + describe(*room, r);
            spdlog::warn("realtime: room {} match {}: the outcome reports disagree ({}); the striker's (actor {}) settles it",
                         room->name, m, both, p.lastStriker);
            if (disagreements_) disagreements_->add();
        }
        p.settledMatches = m;
        s = Settlement{m, verdict->winner, userOf(*room, verdict->winner), verdict->reason, room->fee.key,
                       verdict->winner ? prizeOf(room->fee.fee) : 0};
    }
    pay(rooms, room, s);
    return false;
}

void TablePrizes::beforeLeave(RoomRegistry& rooms, const std::shared_ptr<Room>& room, int32_t actor) {
    Settlement s;
    {
        std::lock_guard lock(room->mutex);
        const int m = openMatch(*room);
        if (m == 0 || !isPlayer(*room, actor)) return;
        auto verdict = decide(*room, actor);
        if (!verdict) return;
        if (verdict->disagreement && disagreements_) disagreements_->add();
        room->prize.settledMatches = m;
        s = Settlement{m, verdict->winner, userOf(*room, verdict->winner), verdict->reason, room->fee.key,
                       verdict->winner ? prizeOf(room->fee.fee) : 0};
    }
    pay(rooms, room, s);
}

void TablePrizes::pay(RoomRegistry& rooms, const std::shared_ptr<Room>& room, const Settlement& s) {
    if (cluster_.claim) {
        auto mine = cluster_.claim(s.key, s.match);
        if (!mine) {
            spdlog::warn("realtime: room {} match {}: the cluster could not be asked who settles it; asking again",
                         room->name, s.match);
            std::lock_guard lock(pendingMutex_);
            pending_.emplace_back(room, s);
            return;
        }
        if (!*mine) {
            spdlog::warn("realtime: room {} match {} was settled by another node", room->name, s.match);
            return;
        }
    }
    payClaimed(rooms, room, s);
}

void TablePrizes::retryClaims(RoomRegistry& rooms) {
    std::vector<std::pair<std::shared_ptr<Room>, Settlement>> waiting;
    {
        std::lock_guard lock(pendingMutex_);
        waiting.swap(pending_);
    }
    for (auto& [room, s] : waiting) pay(rooms, room, s);
}

std::string TablePrizes::settleLost(const LostMatchRecord& m) {
    Room room(m.room, 0, proto::RoomOptions{});
    room.fee.fee = m.fee;
    room.fee.key = m.key;
    room.fee.paidMatches = m.match;
    room.fee.players = m.players;
    room.prize.match = m.match;
    room.prize.reports = m.reports;
    room.prize.judgedWinner = m.judged;
    room.prize.lastStriker = m.striker;
    // Nobody is in the room any more: what was reported decides, if anything did.
    auto verdict = decide(room, 0);
    if (settled_) settled_->add();
    if (verdict && verdict->winner != 0) {
        const auto winnerId = userOf(room, verdict->winner);
        const long long prize = prizeOf(m.fee);
        bool paid = ledger_.pay && ledger_.pay(m.key, m.match, winnerId, prize);
        spdlog::info("realtime: room {} match {} (its node lost) settled: winner {} ({}), prize {}", m.room, m.match,
                     winnerId, verdict->reason, paid ? prize : 0);
        auto name = m.nicknames.find(verdict->winner);
        const std::string winner = name != m.nicknames.end() && !name->second.empty() ? name->second : "the winner";
        return "The table's server was lost; the match was settled: " + winner + " won " +
               std::to_string(paid ? prize : 0) + " coins (" + verdict->reason + ")";
    }
    for (auto& [actor, user] : m.players)
        if (!ledger_.refund || !ledger_.refund(m.key, m.match, user, m.fee))
            spdlog::error("realtime: the stake of {} in room {} match {} could not be given back", user, m.room, m.match);
    spdlog::info("realtime: room {} match {} (its node lost) undecided: the stakes of {} go back", m.room, m.match,
                 m.fee);
    return "The table's server was lost before the match was decided; the stakes of " + std::to_string(m.fee) +
           " coins were given back";
}

void TablePrizes::payClaimed(RoomRegistry& rooms, const std::shared_ptr<Room>& room, const Settlement& s) {
    long long paid = 0;
    if (s.winner != 0 && s.prize > 0 && ledger_.pay) {
        if (ledger_.pay(s.key, s.match, s.winnerId, s.prize)) paid = s.prize;
        else spdlog::error("realtime: the prize of room {} match {} could not be paid to {}", room->name, s.match, s.winnerId);
    }
    if (settled_) settled_->add();
    if (cluster_.forget) cluster_.forget(s.key);
    spdlog::info("realtime: room {} match {} settled: winner {} ({}), prize {}", room->name, s.match, s.winnerId,
                 s.reason, paid);
    mp::Map result{{"match", mp::Value(s.match)},
                   {"winner", mp::Value(s.winner)},
                   {"winnerId", mp::Value(s.winnerId)},
                   {"prize", mp::Value::int64(paid)},
                   {"reason", mp::Value(s.reason)},
                   {"key", mp::Value(s.key)}};
    rooms.serverSetProperties(room, {{"settled", mp::Value(std::move(result))}}, -1);
}

}  // namespace eb::realtime
