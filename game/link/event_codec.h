#pragma once
// Match-event payloads on the multiplayer service's typed values, both ways.
// Decoding checks a payload against its code's entry in the event table:
// the type, the number of vectors, finite numbers of a sane magnitude, and
// the few codes whose value has a range (a pocket index, "index-time").
// Anything else is refused with a reason for the log; nothing is guessed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/link/match_link.h"
#include "protocol/value.h"

namespace eb::game {

mp::Value encodePayload(const EventPayload& payload);

struct DecodedPayload {
    std::optional<EventPayload> payload;  // set when the payload is valid for the code
    std::string error;                    // why it was refused
    explicit operator bool() const { return payload.has_value(); }
};
DecodedPayload decodePayload(std::uint8_t code, const mp::Value& value);

// Event 199's text: the cue index and the cue's time bonus, "index-time".
struct ReadyInfo {
    std::int32_t cueIndex = 0;
    std::int32_t cueTime = 0;
};
std::string formatReady(std::int32_t cueIndex, std::int32_t cueTime);
std::optional<ReadyInfo> parseReady(std::string_view text);

}  // namespace eb::game
