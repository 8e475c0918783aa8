// The balls: the cue ball of the scene and the object ball that the template describes.
#include "game/match/table/ball_tags.h"
#include "game/match/table/dont_go_throught_things.h"
#include "game/match/table/fake_shadow_controller.h"
#include "game/match/table/lock_z_position.h"
#include "game/match/table/table_builder.h"
#include "game/match/table/table_layout.h"

namespace eb::game::table_parts {

using namespace table;

namespace {

// What every ball has: collider, rigid body on the cloth, picture, its own
// sounds (0 click, 1 pocket drop, 2 cushion, 3 rolling in the tray) and the
// three ball behaviours.
void equipBall(GameObject& ball, int ballNumber) {
    ball.transform().setLocalScale({kBallScale, kBallScale, kBallScale});
    auto& collider = ball.addComponent<SphereCollider>();
    collider.setRadius(kBallColliderRadius);
    collider.setMaterial(kBallMaterial);
    auto& body = ball.addComponent<Rigidbody>();
    body.setMass(kBallMass);
    body.setDrag(0);
    body.setAngularDrag(0);
    body.setConstraints(RigidbodyConstraints::FreezePositionZ);
    body.setCollisionDetection(CollisionDetection::Continuous);
    body.setMaxAngularVelocity(kMaxAngularVelocity);
    body.setOnCloth(true);
    auto& art = ball.addComponent<SphereRenderer>();
    art.radius = kBallColliderRadius;
    art.ballNumber = ballNumber;
    art.sortingOrder = kSortBalls;
    for (const char* clip : {"ball_click", "pocket", "cushion", "tray_roll"}) {
        auto& sound = ball.addComponent<AudioSource>();
        sound.clip = AudioClip::named(clip);
    }
}

void addBallBehaviours(GameObject& ball) {
    ball.addComponent<LockZPosition>();
    ball.addComponent<DontGoThroughtThings>();
    ball.addComponent<FakeShadowController>();
}

}  // namespace

GameObject& buildCueBall(Engine& engine) {
    GameObject& ball = engine.createObject("WhiteBall");
    ball.setTag(std::string(kWhiteBallTag));
    ball.setLayer(kLayerCueBall);
    ball.transform().setPosition(kCueBallStart);
    equipBall(ball, 0);
    auto& strike = ball.addComponent<AudioSource>();  // the last of the cue ball's sounds: the cue strike
    strike.clip = AudioClip::named("cue_strike");
    addBallBehaviours(ball);
    return ball;
}

GameObject& buildBall(Engine& engine) {
    GameObject& ball = engine.createObject("Ball");
    ball.setLayer(kLayerBalls);
    equipBall(ball, -1);
    addBallBehaviours(ball);
    return ball;
}

}  // namespace eb::game::table_parts
