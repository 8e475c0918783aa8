#pragma once
// DontGoThroughtThings: a guard against a fast ball passing through a cushion
// or another ball between two physics steps. When a step moved the ball
// further than its own half size, a sphere cast along the move finds what it
// passed and puts the ball back at the first contact.
//
// Only moves made by the simulation are checked: a ball that code placed
// somewhere else (a re-spot, ball in hand, a replayed snapshot, the tray) has
// moved much further than its speed allows in one step, and the guard starts
// again from the new place instead of pulling the ball back along the jump.
#include "platform/engine.h"

namespace eb::game {

class DontGoThroughtThings : public Behaviour {
public:
    LayerMask layerMask = kAllLayers;
    float minimumExtent = 0;
    float sqrMinimumExtent = 0;
    Vec3 previousPosition;
    Rigidbody* myRigidbody = nullptr;
    Collider* myCollider = nullptr;
    float radius = 0;

    void Start() override;
    void OnEnable() override;
    void FixedUpdate() override;

    // Whether a move of `distance` in one step of `dt` at `speed` is a jump made by code.
    static bool isTeleport(float distance, float speed, float dt);
};

}  // namespace eb::game
