#pragma once
// Tags of the table: the cue ball "WhiteBall", object ball n "Ball" + n,
// cushions "bumper", pocket triggers "Pot" + the pocket number.
#include <optional>
#include <string>
#include <string_view>

namespace eb::game {

inline constexpr std::string_view kWhiteBallTag = "WhiteBall";
inline constexpr std::string_view kBumperTag = "bumper";

inline std::string ballTag(int number) { return "Ball" + std::to_string(number); }
inline std::string potTag(int number) { return "Pot" + std::to_string(number); }

// Any tag that contains "Ball" counts as a ball (the cue ball included).
inline bool isBallTag(std::string_view tag) { return tag.find("Ball") != std::string_view::npos; }
// Any tag that contains "Pot" counts as a pocket.
inline bool isPotTag(std::string_view tag) { return tag.find("Pot") != std::string_view::npos; }
inline bool isObjectBallTag(std::string_view tag) { return isBallTag(tag) && tag != kWhiteBallTag; }

// The ball's number: the tag with every "Ball" removed, read as a decimal
// number. Nothing when the rest is not a plain decimal number.
std::optional<int> ballNumberFromTag(std::string_view tag);
// The same, only for object balls 1..15.
std::optional<int> objectBallNumber(std::string_view tag);
// The pocket number of a "Pot" tag; nothing when it carries none.
std::optional<int> pocketNumberFromTag(std::string_view tag);

}  // namespace eb::game
