// eightball: the composition root. It alone sees the engine's runner and
// hands it the game's scenes.
//
//   eightball [--offline] [--tier N] [engine options: --headless --scene NAME
//             --screenshot FILE --frames N --data DIR --width W --height H --set KEY=VALUE]
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/app/app_runner.h"
#include "game/app/game_scene.h"
#include "game/match/state/game_manager.h"

int main(int argc, char** argv) {
    using eb::game::GameManager;
    // The game's own options; everything else goes to the engine's runner.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--offline") == 0) {
            // As the menu's offline button: two players on this device, tier 0.
            GameManager& gm = GameManager::Instance();
            gm.offlineMode = true;
            gm.roomOwner = true;
            gm.tableNumber = 0;
        } else if (std::strcmp(argv[i], "--tier") == 0 && i + 1 < argc) {
            GameManager::Instance().tableNumber = std::atoi(argv[++i]);
        } else {
            rest.push_back(argv[i]);
        }
    }
    eb::AppConfig config;
    config.title = "eightball";
    config.startScene = "GameScene";
    config.demoScene = false;
    config.registerScenes = [](eb::Engine&) { eb::game::registerGameScenes(); };
    return eb::runApp(int(rest.size()), rest.data(), config);
}
