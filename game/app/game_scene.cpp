#include "game/app/game_scene.h"

#include "game/match/cue/cue_controller.h"
#include "game/match/cue/shot_controls_builder.h"
#include "game/match/table/table_builder.h"
#include "platform/engine.h"

namespace eb::game {

void buildGameScene(Engine& engine) {
    TableObjects table = buildTable(engine);
    buildShotControls(engine, *table.whiteBall);
    if (auto* cue = table.whiteBall->getComponent<CueController>()) {
        cue->ballHand = table.ballHand;
        cue->potedBallsGUI = table.rail;
        cue->callPocketsButtons.assign(table.callPocketButtons.begin(), table.callPocketButtons.end());
        cue->calledPockets.assign(table.calledPocketMarkers.begin(), table.calledPocketMarkers.end());
    }
}

void registerGameScenes() { SceneManager::registerScene("GameScene", buildGameScene); }

}  // namespace eb::game
