#pragma once
// Builds the table of the table scene: the camera, the cloth and frame, the
// cushions ("bumper"), the six pocket triggers ("Pot" + number), the tray of
// potted balls, the cue ball and the ball template with the rack builder, the
// rail of potted balls with the pocket-call buttons, and the ball-in-hand
// marker. Used by the "GameScene" builder and, without anything else, by tools
// that simulate shots on the same table.
#include <array>
#include <optional>
#include <vector>

#include "platform/engine.h"

namespace eb::game {

class SpawnBallsScript;
class PotedBallsGUIController;
class CallPocketButtonController;

struct TableOptions {
    // Rack the balls (by the match state's roles: the room owner racks, a guest
    // places the received rack). Without a rack the balls go to ballPositions.
    bool rack = true;
    std::vector<Vec3> ballPositions;   // balls 1..15 when rack is false
    // The table tier for the cloth; unset takes GameManager::tableNumber.
    std::optional<int> tier;
    // A fixed rack (tests, tools); 0 draws one at random.
    std::uint32_t rackSeed = 0;
};

struct TableObjects {
    GameObject* camera = nullptr;
    GameObject* table = nullptr;                // "Table"
    GameObject* whiteBall = nullptr;            // "WhiteBall"
    GameObject* ballTemplate = nullptr;
    SpawnBallsScript* spawn = nullptr;          // on "SpawnBallsScript"
    PotedBallsGUIController* rail = nullptr;    // on "PotedBallsGUI"
    std::array<GameObject*, 6> cushions{};      // main cushion segments
    std::array<GameObject*, 6> pockets{};       // triggers, by pocket number - 1
    std::array<GameObject*, 6> callPocketButtons{};
    std::array<GameObject*, 6> calledPocketMarkers{};
    GameObject* ballHand = nullptr;
};

TableObjects buildTable(Engine& engine, const TableOptions& options = {});

// Pieces of buildTable, each in its own source.
namespace table_parts {
GameObject& buildCamera(Engine& engine);
GameObject& buildTableSurface(Engine& engine);       // "Table" with SetTableTexture, frame art, tray lane
void buildCushions(Engine& engine, TableObjects& out);
void buildPockets(Engine& engine, TableObjects& out);
void buildTray(Engine& engine);
GameObject& buildCueBall(Engine& engine);
GameObject& buildBall(Engine& engine);               // one object ball as the template describes
void buildRail(Engine& engine, TableObjects& out);   // "PotedBallsGUI", group message, pocket-call buttons
GameObject& buildBallHand(Engine& engine);
}  // namespace table_parts

}  // namespace eb::game
