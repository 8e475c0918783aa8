// The physics components on scene objects, through the headless engine:
// transforms follow the bodies, hooks get the contacts, game-side moves and
// layer changes reach the world, queries return colliders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/headless/harness.h"
#include "engine/physics/physics_system.h"

namespace eb {
namespace {

constexpr float kR = 0.028575f;

struct Recorder : Behaviour {
    std::vector<std::string> log;
    Collision last;
    void OnCollisionEnter(const Collision& c) override {
        log.push_back("hit " + c.gameObject->tag());
        last = c;
    }
    void OnTriggerEnter(Collider& other) override { log.push_back("enter " + other.gameObject().tag()); }
    void OnTriggerExit(Collider& other) override { log.push_back("exit " + other.gameObject().tag()); }
};

GameObject& makeBall(Engine& e, const std::string& name, Vec3 at, int layer = 8) {
    GameObject& o = e.createObject(name);
    o.setTag(name);
    o.setLayer(layer);
    o.transform().setPosition(at);
    auto& c = o.addComponent<SphereCollider>();
    c.setRadius(0.5f);
    o.transform().setLocalScale({2 * kR, 2 * kR, 2 * kR});  // radius 0.5 x scale: a pool ball
    c.setMaterial({0.06f, 0.95f});
    auto& rb = o.addComponent<Rigidbody>();
    rb.setMass(0.17f);
    rb.setAngularDrag(0);
    rb.setConstraints(RigidbodyConstraints::FreezePositionZ);
    rb.setOnCloth(true);
    rb.setCollisionDetection(CollisionDetection::Continuous);
    rb.setMaxAngularVelocity(150);
    return o;
}

GameObject& makeBox(Engine& e, const std::string& tag, Vec3 at, Vec3 size, bool trigger) {
    GameObject& o = e.createObject(tag);
    o.setTag(tag);
    o.transform().setPosition(at);
    auto& c = o.addComponent<BoxCollider>();
    c.setSize(size);
    c.setIsTrigger(trigger);
    c.setMaterial({0.2f, 0.65f});
    return o;
}

TEST(PhysicsSystem, BodiesMoveTheirObjectsAndHooksGetTheContacts) {
    headless::Harness h;
    Engine& e = h.engine();
    Physics::setCloth({});
    GameObject& ball = makeBall(e, "WhiteBall", {0.2f, 0, 0});
    auto& rec = ball.addComponent<Recorder>();
    GameObject& cushion = makeBox(e, "bumper", {0.5f, 0, 0}, {0.1f, 1, 0.1f}, false);
    auto& cushionRec = cushion.addComponent<Recorder>();
    makeBox(e, "Pot1", {0, 0, 0}, {0.1f, 0.2f, 0.1f}, true);

    auto* rb = ball.getComponent<Rigidbody>();
    ASSERT_TRUE(rb);
    rb->setVelocity({3, 0, 0});
    ASSERT_TRUE(h.stepUntil([&] { return rec.log.size() >= 2; }, 60));  // to the cushion and back
    EXPECT_EQ(rec.log[0], "hit bumper");
    EXPECT_EQ(rec.log[1], "enter Pot1");
    EXPECT_NEAR(rec.last.normal.x, -1, 1e-4f) << "from the cushion towards the ball";
    EXPECT_GT(rec.last.relativeVelocity.x, 2.5f) << "the ball minus the cushion: moving in";
    ASSERT_EQ(cushionRec.log.size(), 1u);
    EXPECT_EQ(cushionRec.log[0], "hit WhiteBall");
    EXPECT_NEAR(cushionRec.last.normal.x, 1, 1e-4f);
    EXPECT_LT(ball.transform().position().x, 0.05f + kR) << "the transform follows the body";
    EXPECT_EQ(ball.transform().position(), rb->position());
    h.step(30);
    ASSERT_EQ(rec.log.size(), 3u);
    EXPECT_EQ(rec.log[2], "exit Pot1");
}

TEST(PhysicsSystem, GameMovesAndLayerChangesReachTheWorld) {
    headless::Harness h;
    Engine& e = h.engine();
    GameObject& cue = makeBall(e, "WhiteBall", {0, 0, 0});
    GameObject& obj = makeBall(e, "Ball1", {0.3f, 0, 0});
    auto* rb = cue.getComponent<Rigidbody>();
    rb->sleep();
    h.step(2);
    ASSERT_TRUE(rb->isSleeping());
    // Placed by the game: the sleeping body goes there and wakes.
    cue.transform().setPosition({0.1f, 0.2f, 0});
    h.step(1);
    EXPECT_EQ(rb->position(), (Vec3{0.1f, 0.2f, 0}));
    cue.transform().setPosition({0, 0, 0});
    h.step(1);

    // On layer 11, which ignores layer 8, the cue ball passes through.
    Physics::ignoreLayerCollision(11, 8);
    EXPECT_TRUE(Physics::getIgnoreLayerCollision(8, 11));
    cue.setLayer(11);
    rb->setVelocity({2, 0, 0});
    h.step(15);
    EXPECT_GT(cue.transform().position().x, 0.3f);
    EXPECT_EQ(obj.transform().position().x, 0.3f);
    // Back on layer 8 it hits.
    cue.transform().setPosition({0, 0, 0});
    rb->setVelocity({2, 0, 0});
    cue.setLayer(8);
    h.step(15);
    EXPECT_GT(obj.transform().position().x, 0.35f);
}

// A sleeping ball that a neighbour wakes, nudges and that falls asleep again
// within one step has still moved: its object must show where its body is.
TEST(PhysicsSystem, ABallNudgedAwakeAndAsleepInOneStepStillMovesItsObject) {
    headless::Harness h;
    Engine& e = h.engine();
    GameObject& resting = makeBall(e, "Ball1", {0, 0, 0});
    auto* rb = resting.getComponent<Rigidbody>();
    h.step(40);
    ASSERT_TRUE(rb->isSleeping());
    // A ball put down just overlapping it: the solver parts the two a hair.
    GameObject& pushing = makeBall(e, "Ball2", {2 * kR - 0.0005f, 0, 0});
    h.step(40);
    ASSERT_GT(Vec3::distance(rb->position(), Vec3{0, 0, 0}), 1e-6f) << "the fixture nudges the resting ball";
    EXPECT_LT(Vec3::distance(resting.transform().position(), rb->position()), 1e-7f);
    auto* other = pushing.getComponent<Rigidbody>();
    EXPECT_LT(Vec3::distance(pushing.transform().position(), other->position()), 1e-7f);
}

// Checked at the start of every fixed step: the watched collider's body is
// where its transform was at the start of the step before (the step in
// between brought it in).
struct FollowCheck : Behaviour {
    Collider* watched = nullptr;
    physics::PhysicsWorld* world = nullptr;
    bool primed = false;
    Vec3 expected;
    int checked = 0, wrong = 0;
    void FixedUpdate() override {
        const Vec3 body = world->position(static_cast<physics::ColliderState*>(watched->physicsHandle)->body);
        if (primed) {
            ++checked;
            wrong += !(body == expected);
        }
        expected = watched->transform().position();
        primed = true;
    }
};

// Colliders that a moving body carries without being it, a child object's
// trigger under the ball or a second collider on the ball itself, are taken
// along on every step, not only when the game moves a transform.
TEST(PhysicsSystem, CollidersCarriedByAMovingBodyFollowItEveryStep) {
    for (bool onChild : {true, false}) {
        SCOPED_TRACE(onChild ? "a child's collider" : "a second collider");
        headless::Harness h;
        Engine& e = h.engine();
        GameObject& ball = makeBall(e, "WhiteBall", {0, 0, 0});
        Collider* carried = nullptr;
        if (onChild) carried = &e.createObject("Sensor", &ball.transform()).addComponent<SphereCollider>();
        else carried = &ball.addComponent<BoxCollider>();
        carried->setIsTrigger(true);
        auto& follow = e.createObject("Check").addComponent<FollowCheck>();
        follow.watched = carried;
        follow.world = &physics::PhysicsSystem::of(e)->world();
        h.step(1);
        ball.getComponent<Rigidbody>()->setVelocity({1, 0.5f, 0});
        h.step(20);
        EXPECT_GT(ball.transform().position().x, 0.2f) << "the ball rolled";
        EXPECT_GT(follow.checked, 60);
        EXPECT_EQ(follow.wrong, 0) << "lagged behind its ball";
    }
}

TEST(PhysicsSystem, QueriesReturnCollidersAndSkipInactiveObjects) {
    headless::Harness h;
    Engine& e = h.engine();
    GameObject& cue = makeBall(e, "WhiteBall", {0, 0, 0});
    GameObject& near = makeBall(e, "Ball1", {0.3f, 0, 0});
    GameObject& far = makeBall(e, "Ball2", {0.6f, 0, 0});
    h.step(1);
    RaycastHit hit;
    ASSERT_TRUE(Physics::sphereCast({0, 0, 0}, kR, {1, 0, 0}, hit, 10, layerBit(8)));
    EXPECT_EQ(hit.gameObject(), &near) << "the cast starts inside the cue ball and ignores it";
    EXPECT_NEAR(hit.distance, 0.3f - 2 * kR, 1e-5f);
    EXPECT_FALSE(Physics::sphereCast({0, 0, 0}, kR, {1, 0, 0}, hit, 10, layerBit(9)));
    EXPECT_TRUE(Physics::checkSphere({0.3f + kR, 0, 0}, kR));
    EXPECT_FALSE(Physics::checkSphere({0.3f + kR, 0, 0}, kR, kAllLayers, near.getComponent<Collider>()));

    near.setActive(false);
    ASSERT_TRUE(Physics::sphereCast({0, 0, 0}, kR, {1, 0, 0}, hit, 10));
    EXPECT_EQ(hit.gameObject(), &far);
    near.transform().setPosition({0.2f, 0, 0});
    near.setActive(true);
    ASSERT_TRUE(Physics::sphereCast({0, 0, 0}, kR, {1, 0, 0}, hit, 10));
    EXPECT_EQ(hit.gameObject(), &near);
    EXPECT_NEAR(hit.distance, 0.2f - 2 * kR, 1e-5f) << "back where it was put while away";
    (void)cue;
}

TEST(PhysicsSystem, DestroyedObjectsAndRemovedRigidbodiesLeaveTheWorld) {
    headless::Harness h;
    Engine& e = h.engine();
    makeBall(e, "WhiteBall", {0, 0, 0});
    GameObject& doomed = makeBall(e, "Ball1", {0.3f, 0, 0});
    GameObject& pinned = makeBall(e, "Ball2", {0.6f, 0, 0});
    auto* physics = physics::PhysicsSystem::of(e);
    ASSERT_TRUE(physics);
    EXPECT_EQ(physics->world().bodyCount(), 3u);
    e.destroy(doomed);
    h.step(1);
    EXPECT_EQ(physics->world().bodyCount(), 2u);
    RaycastHit hit;
    ASSERT_TRUE(Physics::sphereCast({0, 0, 0}, kR, {1, 0, 0}, hit, 10));
    EXPECT_EQ(hit.gameObject(), &pinned);
    // Without its Rigidbody the ball is a static collider: struck, it stays.
    pinned.removeComponent(*pinned.getComponent<Rigidbody>());
    h.step(1);
    auto* cue = h.component<Rigidbody>("WhiteBall");
    cue->setVelocity({3, 0, 0});
    h.step(30);
    EXPECT_EQ(pinned.transform().position().x, 0.6f);
    EXPECT_LT(cue->velocity().x, 0) << "bounced off it";
}

TEST(PhysicsSystem, PottedBallReleasedFromThePlaneDropsAway) {
    headless::Harness h;
    Engine& e = h.engine();
    GameObject& ball = makeBall(e, "Ball3", {0, 0, 0});
    auto* rb = ball.getComponent<Rigidbody>();
    rb->setVelocity({1, 0, 0});
    h.step(1);
    rb->setConstraints(RigidbodyConstraints::None);
    Vec3 v = rb->velocity();
    rb->setVelocity({v.x, v.y, 5});
    h.step(12);
    EXPECT_GT(ball.transform().position().z, 0.5f);
}

}  // namespace
}  // namespace eb
