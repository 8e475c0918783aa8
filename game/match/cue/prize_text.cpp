#include "game/match/cue/prize_text.h"

#include <cmath>

namespace eb::game {

namespace {

std::string shortened(std::int64_t prize, std::int64_t unit, const char* suffix) {
    if (prize % unit == 0) return std::to_string(prize / unit) + suffix;
    // One decimal, rounded half away from zero.
    const std::int64_t tenths = std::llround(double(prize) * 10.0 / double(unit));
    const std::int64_t whole = tenths / 10;
    const std::int64_t rest = std::llabs(tenths % 10);
    return (tenths < 0 && whole == 0 ? "-" : "") + std::to_string(whole) + "." + std::to_string(rest) + suffix;
}

}  // namespace

std::string formatPrizeAmount(std::int64_t prize) {
    if (prize < 1000) return std::to_string(prize);
    if (prize < 1000000) return shortened(prize, 1000, "k");
    return shortened(prize, 1000000, "M");
}

std::string prizeLabel(std::int32_t payoutCoins, bool offline) {
    if (offline) return "Practice";
    return formatPrizeAmount(2 * std::int64_t(payoutCoins));
}

}  // namespace eb::game
