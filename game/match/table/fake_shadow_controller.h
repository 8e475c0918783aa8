#pragma once
// FakeShadowController: a soft drop shadow beside the ball, pushed away from
// the table's centre as if lit from above the middle of the table. Hidden
// while the ball is out of play; shown again when the cue ball returns.
#include "platform/engine.h"

namespace eb::game {

class LockZPosition;

class FakeShadowController : public Behaviour {
public:
    Prefab shadowPrefab;              // the shadow template
    GameObject* shadow = nullptr;     // the created shadow
    GameObject* table = nullptr;      // the scene object "Table"
    Rigidbody* rigid = nullptr;
    LockZPosition* script = nullptr;

    void Start() override;
    void Update() override;

    static constexpr float kOffset = 0.04f;
};

// A soft dark disc of the ball's size: the default shadow template.
GameObject& makeBallShadow(Engine& engine);

}  // namespace eb::game
