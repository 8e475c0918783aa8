#pragma once
// The ledger's row operations inside a transaction, shared by the coin
// operations (storage_economy.cpp) and the shop (storage_shop.cpp).
#include <optional>
#include <string>

#include "server/storage/database.h"

namespace eb::storage::ledger {

// Locks the player's row for the rest of the transaction; false when there is no such player.
bool lockPlayer(Tx& tx, const std::string& playerId);
long long balanceOf(Tx& tx, const std::string& playerId);
// Writes the record's "Coins" and the "PlayerScore" statistic.
void writeBalance(Tx& tx, const std::string& playerId, long long balance, long long nowMicros);
// Writes the "PlayerScore" statistic only.
void writeScore(Tx& tx, const std::string& playerId, long long balance, long long nowMicros);

struct Earlier {
    long long amount = 0;
    std::string reason;
    long long balanceAfter = 0;
};
std::optional<Earlier> earlierChange(Tx& tx, const std::string& playerId, const std::string& key);
void addLedgerRow(Tx& tx, const std::string& playerId, const std::string& key, long long amount,
                  const std::string& reason, long long balanceAfter, long long now);

}  // namespace eb::storage::ledger
