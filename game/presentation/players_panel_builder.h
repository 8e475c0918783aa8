#pragma once
// Builds the screen overlay of the table scene: the players' panel (names,
// pictures, radial clocks, the message bubble), the prize label and the
// end-of-match banner, on one canvas above the table.
namespace eb {
class Engine;
class GameObject;
}  // namespace eb

namespace eb::game {

class GameControllerScript;
class YouWinMessageChangeSprite;

struct MatchOverlay {
    GameObject* canvas = nullptr;
    GameControllerScript* panel = nullptr;   // on "GameController"
    GameObject* prizeText = nullptr;         // "PrizeText"
    GameObject* youWonMessage = nullptr;     // "YouWonMessage", inactive until the end
};

MatchOverlay buildMatchOverlay(Engine& engine);

}  // namespace eb::game
