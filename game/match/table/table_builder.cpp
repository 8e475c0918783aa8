#include "game/match/table/table_builder.h"

#include "game/match/state/game_manager.h"
#include "game/match/table/spawn_balls_script.h"
#include "game/match/table/table_layout.h"

namespace eb::game {

using namespace table;

TableObjects buildTable(Engine& engine, const TableOptions& options) {
    TableObjects out;
    if (options.tier) GameManager::Instance().tableNumber = *options.tier;

    Physics::setCloth(clothSettings());
    applyLayerMatrix();

    out.camera = &table_parts::buildCamera(engine);
    out.table = &table_parts::buildTableSurface(engine);
    table_parts::buildCushions(engine, out);
    table_parts::buildPockets(engine, out);
    table_parts::buildTray(engine);
    table_parts::buildRail(engine, out);

    // The ball template stands, inactive, on the apex spot of the rack.
    GameObject& prefab = engine.createObject("BallTemplate");
    prefab.transform().setPosition(kFootSpot);
    prefab.transform().setLocalScale({kBallScale, kBallScale, kBallScale});
    prefab.addComponent<SphereCollider>().setRadius(kBallColliderRadius);
    prefab.setActive(false);
    out.ballTemplate = &prefab;

    out.whiteBall = &table_parts::buildCueBall(engine);
    out.ballHand = &table_parts::buildBallHand(engine);

    GameObject& spawnObject = engine.createObject("SpawnBallsScript");
    auto& spawn = spawnObject.addComponent<SpawnBallsScript>();
    spawn.ballPrefab = &prefab;
    spawn.ballPrefabClone = table_parts::buildBall;
    spawn.whiteBallPrefab = out.whiteBall;
    spawn.rackSeed = options.rackSeed;
    if (!options.rack) {
        spawn.presetPositions = options.ballPositions;
        if (spawn.presetPositions.empty()) log::warn("buildTable: no rack and no ball positions");
    }
    out.spawn = &spawn;
    return out;
}

}  // namespace eb::game
