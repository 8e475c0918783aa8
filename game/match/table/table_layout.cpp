#include "game/match/table/table_layout.h"

namespace eb::game::table {

ClothSettings clothSettings() {
    ClothSettings c;
    c.metresPerUnit = kMetresPerUnit;
    c.slidingFriction = 0.2f;
    c.rollingResistance = 0.01f;
    c.spinFriction = 0.044f;
    c.restSpeed = 0.001f / kMetresPerUnit;  // 1 mm/s
    c.restSpin = 0.05f;
    return c;
}

void applyLayerMatrix() {
    // From the shot to its first contact the cue ball passes object balls; the
    // shot's first-contact correction puts it on the predicted contact point.
    Physics::ignoreLayerCollision(kLayerCueBallShot, kLayerBalls, true);
    // The tray is a world of its own: its lane meets only the balls lying in it,
    // so balls still sinking through a pocket never touch it.
    for (int layer = 0; layer < 32; ++layer) {
        Physics::ignoreLayerCollision(kLayerTray, layer, layer != kLayerTrayBalls);
        if (layer != kLayerTray) Physics::ignoreLayerCollision(kLayerTrayBalls, layer, layer != kLayerTrayBalls);
    }
}

}  // namespace eb::game::table
