#pragma once
// The scene "Menu": the game's title and the button that starts a match of
// two players on this one device ("Play offline"). The end banner of an
// offline match comes back here.
namespace eb {
class Engine;
}

namespace eb::game {

void buildMenuScene(Engine& engine);
// The offline start: tier 0, offline, this device owns the room; then the table.
void playOffline();
void registerMenuScene();

inline constexpr const char* kPlayOfflineLabel = "Play offline";

}  // namespace eb::game
