#include "game/link/match_link.h"

#include <utility>

namespace eb::game {

namespace {
MatchLink::Sink& sink() {
    static MatchLink::Sink s;
    return s;
}
}  // namespace

void MatchLink::send(std::uint8_t code, EventPayload payload, Receivers receivers) {
    if (auto& s = sink()) s(MatchEvent{code, std::move(payload), receivers});
}

MatchLink::Sink MatchLink::setSink(Sink s) { return std::exchange(sink(), std::move(s)); }

}  // namespace eb::game
