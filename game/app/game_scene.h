#pragma once
// The table scene "GameScene": the table with its rack and the shooter's controls.
namespace eb {
class Engine;
}

namespace eb::game {

void buildGameScene(Engine& engine);
// Registers the game's scenes with the engine.
void registerGameScenes();

}  // namespace eb::game
