#pragma once
// The prize label of the table: twice the stake, shortened with "k" and "M".
#include <cstdint>
#include <string>

namespace eb::game {

// 500 -> "500", 2500 -> "2.5k", 3000 -> "3k", 30000000 -> "30M". Whole
// thousands (millions) print without decimals, others with one, rounded.
std::string formatPrizeAmount(std::int64_t prize);
// The label of a match: "Practice" offline, else the prize of the stake.
std::string prizeLabel(std::int32_t payoutCoins, bool offline);

}  // namespace eb::game
