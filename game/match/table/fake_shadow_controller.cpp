#include "game/match/table/fake_shadow_controller.h"

#include "game/match/table/lock_z_position.h"
#include "game/match/table/table_layout.h"

namespace eb::game {

GameObject& makeBallShadow(Engine& engine) {
    GameObject& shadow = engine.createObject("BallShadow");
    auto& disc = shadow.addComponent<DiscRenderer>();
    disc.radius = table::kBallRadius * 1.08f;
    disc.softEdge = 0.45f;
    disc.color = Color{0, 0, 0, 0.45f};
    disc.sortingOrder = table::kSortShadows;
    return shadow;
}

void FakeShadowController::Start() {
    rigid = gameObject().getComponent<Rigidbody>();
    script = gameObject().getComponent<LockZPosition>();
    table = findObject("Table");
    const Prefab& prefab = shadowPrefab ? shadowPrefab : Prefab(makeBallShadow);
    shadow = &instantiate(prefab, transform().position(), Quat::identity());
    Update();
}

void FakeShadowController::Update() {
    if (!shadow) return;
    const bool inPlay = !script || script->ballActive;
    if (shadow->activeSelf() != inPlay) shadow->setActive(inPlay);
    if (!inPlay) return;
    const Vec3 ball = transform().position();
    const Vec3 d = table ? ball - table->transform().position() : Vec3{};
    const Vec3 u = d.normalized();
    shadow->transform().setPosition({ball.x + kOffset * u.x, ball.y + kOffset * u.y, ball.z + kOffset});
}

}  // namespace eb::game
