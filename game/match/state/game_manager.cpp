#include "game/match/state/game_manager.h"

namespace eb::game {

GameManager& GameManager::Instance() {
    // Created on first use and never destroyed: it outlives every scene.
    static GameManager* instance = new GameManager();
    return *instance;
}

void GameManager::resetAllData() {
    readyToAnimateCoins = false;
    opponentDisconnected = false;
    offlineMode = false;
    solidPoted = 0;
    stripedPoted = 0;
    messageTime = 0;
    stopTimer = false;
    ownSolids = false;
    playersHaveTypes = false;
    firstBallTouched = false;
    wasFault = false;
    validPot = false;
    opponentActive = true;
    offlinePlayerTurn = 1;
    offlinePlayer1OwnSolid = true;
    hasCueInHand = false;
    ballsStriked = false;
    faultMessage.clear();
    ballTouchBeforeStrike = std::vector<std::string>{};
    ballTouchedBand = 0;
    receivedInitPositions = false;
}

}  // namespace eb::game
