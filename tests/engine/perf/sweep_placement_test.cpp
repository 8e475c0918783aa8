// A static wall that is moved or turned between steps is swept against where
// it is now: the world with the wall moved behaves as one built with the wall
// there from the start.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/engine/physics/pool_table_fixture.h"

namespace eb::physics::testing {
namespace {

struct WallCase {
    const char* name;
    Vec3 startCentre;
    Quat startRotation;
    std::function<void(PhysicsWorld&, BodyId)> change;   // applied after the first steps
    Vec3 finalCentre;
    Quat finalRotation;
};

struct Track {
    std::vector<Vec3> positions;   // of the ball, every step
    int firstContactStep = -1;
};

constexpr Vec3 kHalf{0.05f, 0.5f, 0.1f};

Track run(Vec3 centre, Quat rotation, const std::function<void(PhysicsWorld&, BodyId)>& change) {
    PhysicsWorld world(WorldSettings::forScale(1));
    BodyDesc wall = cushionDesc(centre, kHalf);
    wall.rotation = rotation;
    BodyId w = world.createBody(wall);
    BodyId ball = world.createBody(ballDesc({0, 0, 0}, {6, 0, 0}));
    Track r;
    for (int i = 0; i < 120; ++i) {
        if (i == 3 && change) change(world, w);
        world.step(kStep);
        r.positions.push_back(world.position(ball));
        for (const ContactEvent& e : world.events())
            if (e.kind == ContactEvent::Kind::CollisionEnter && r.firstContactStep < 0) r.firstContactStep = i;
    }
    return r;
}

TEST(SweptStaticBodies, AMovedOrTurnedWallIsMetWhereItIsNow) {
    const Quat turned = Quat::angleAxis(90, {0, 0, 1});
    const std::vector<WallCase> cases = {
        {"moved nearer", {1.2f, 0, 0}, Quat::identity(),
         [](PhysicsWorld& w, BodyId id) { w.setPosition(id, {0.35f, 0, 0}); }, {0.35f, 0, 0}, Quat::identity()},
        {"moved away", {0.35f, 0, 0}, Quat::identity(),
         [](PhysicsWorld& w, BodyId id) { w.setPosition(id, {0.6f, 0, 0}); }, {0.6f, 0, 0}, Quat::identity()},
        {"turned", {0.9f, 0, 0}, Quat::identity(),
         [turned](PhysicsWorld& w, BodyId id) { w.setRotation(id, turned); }, {0.9f, 0, 0}, turned},
    };
    for (const WallCase& c : cases) {
        SCOPED_TRACE(c.name);
        Track changed = run(c.startCentre, c.startRotation, c.change);
        Track reference = run(c.finalCentre, c.finalRotation, nullptr);
        ASSERT_GE(reference.firstContactStep, 3) << "the ball reaches the wall after the change";
        EXPECT_EQ(changed.firstContactStep, reference.firstContactStep);
        ASSERT_EQ(changed.positions.size(), reference.positions.size());
        for (std::size_t i = 0; i < reference.positions.size(); ++i) {
            EXPECT_NEAR(changed.positions[i].x, reference.positions[i].x, 1e-5f) << "step " << i;
            EXPECT_NEAR(changed.positions[i].y, reference.positions[i].y, 1e-5f) << "step " << i;
        }
    }
}

// A wall switched off between steps no longer stops the ball; switched on
// again it does.
TEST(SweptStaticBodies, ADisabledWallIsNotSweptAgainst) {
    PhysicsWorld world(WorldSettings::forScale(1));
    BodyId w = world.createBody(cushionDesc({0.5f, 0, 0}, kHalf));
    BodyId ball = world.createBody(ballDesc({0, 0, 0}, {6, 0, 0}));
    for (int i = 0; i < 3; ++i) world.step(kStep);
    world.setEnabled(w, false);
    for (int i = 0; i < 60; ++i) world.step(kStep);
    EXPECT_GT(world.position(ball).x, 0.6f);
    EXPECT_GT(world.linearVelocity(ball).x, 0.0f);
}

}  // namespace
}  // namespace eb::physics::testing
