#include "game/app/game_scene.h"

#include "game/app/match_pieces.h"
#include "game/app/menu_scene.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/cue/shot_controls_builder.h"
#include "game/match/table/table_builder.h"
#include "platform/engine.h"

namespace eb::game {

void buildGameScene(Engine& engine) {
    TableOptions tableOptions;
    tableOptions.rackSeed = gameSceneSetup().rackSeed;
    TableObjects table = buildTable(engine, tableOptions);
    ShotControls controls = buildShotControls(engine, *table.whiteBall);
    if (auto* cue = table.whiteBall->getComponent<CueController>()) {
        cue->ballHand = table.ballHand;
        cue->potedBallsGUI = table.rail;
        cue->callPocketsButtons.assign(table.callPocketButtons.begin(), table.callPocketButtons.end());
        cue->calledPockets.assign(table.calledPocketMarkers.begin(), table.calledPocketMarkers.end());
    }
    buildMatchPieces(engine, table, controls);
}

void registerGameScenes() {
    SceneManager::registerScene("GameScene", buildGameScene);
    registerMenuScene();
}

}  // namespace eb::game
