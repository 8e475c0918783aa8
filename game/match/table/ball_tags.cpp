#include "game/match/table/ball_tags.h"

#include <charconv>

namespace eb::game {

namespace {
std::string removeAll(std::string_view text, std::string_view word) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t at = text.find(word, pos);
        if (at == std::string_view::npos) break;
        out.append(text.substr(pos, at - pos));
        pos = at + word.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::optional<int> parseDecimal(std::string_view s) {
    if (s.empty() || s.size() > 9) return std::nullopt;
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size() || value < 0) return std::nullopt;
    return value;
}
}  // namespace

std::optional<int> ballNumberFromTag(std::string_view tag) {
    if (!isBallTag(tag)) return std::nullopt;
    return parseDecimal(removeAll(tag, "Ball"));
}

std::optional<int> objectBallNumber(std::string_view tag) {
    auto n = ballNumberFromTag(tag);
    if (!n || *n < 1 || *n > 15) return std::nullopt;
    return n;
}

std::optional<int> pocketNumberFromTag(std::string_view tag) {
    if (!isPotTag(tag)) return std::nullopt;
    return parseDecimal(removeAll(tag, "Pot"));
}

}  // namespace eb::game
