#pragma once
// Sending match events to the other device of an online match.
//
// An event is a code (0..199), one payload value and a receiver set; it is
// always sent reliably. Callers test GameManager::offlineMode first, as every
// sender of the match does. Until the online link is connected, send() hands
// the event to the installed sink (none by default: the event goes nowhere).
// The online layer installs the sink that raises the event in the room; tests
// install one that records the events.
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "platform/math.h"

namespace eb::game {

enum class Receivers { All, Others };

// none | int | bool | text | vector | rotation | vector array (snapshots, racks)
using EventPayload = std::variant<std::monostate, std::int32_t, bool, std::string, Vec3, Quat, std::vector<Vec3>>;

struct MatchEvent {
    std::uint8_t code = 0;
    EventPayload payload;
    Receivers receivers = Receivers::All;
};

class MatchLink {
public:
    using Sink = std::function<void(const MatchEvent&)>;

    static void send(std::uint8_t code, EventPayload payload = {}, Receivers receivers = Receivers::All);
    // Installs the sink (an empty function removes it). Returns the previous one.
    static Sink setSink(Sink sink);
};

}  // namespace eb::game
