// The world's contract: triggers, queries, sleep, swept collision, layers,
// determinism and bad input.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/engine/physics/pool_table_fixture.h"

namespace eb::physics::testing {
namespace {

float planar(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

int count(const std::vector<ContactEvent>& events, ContactEvent::Kind k) {
    int n = 0;
    for (const auto& e : events) n += e.kind == k;
    return n;
}

BodyDesc triggerBox(Vec3 centre, Vec3 half) {
    BodyDesc d;
    d.type = BodyType::Static;
    d.trigger = true;
    d.shape = Shape::box(half);
    d.position = centre;
    d.layer = 10;
    return d;
}

// A ball rolling through a trigger reports one entry and one exit; a ball
// that comes to rest inside reports its entry once and nothing more.
TEST(Triggers, ReportEntryOnceAndExitOnce) {
    PhysicsWorld world(WorldSettings::forScale(1));
    BodyId zone = world.createBody(triggerBox({0.3f, 0, 0}, {0.1f, 0.2f, 0.1f}));
    BodyId through = world.createBody(ballDesc({0, 0, 0}, {2, 0, 0}));
    // Slides and rolls about 0.2 m: comes to rest in the middle of the zone.
    BodyId stays = world.createBody(ballDesc({0.1f, 0.1f, 0}, {0.27f, 0, 0}));
    int enterThrough = 0, exitThrough = 0, enterStays = 0, exitStays = 0;
    for (int i = 0; i < 240 * 8; ++i) {
        world.step(kStep);
        for (const ContactEvent& e : world.events()) {
            ASSERT_EQ(e.a, zone);
            if (e.b == through) (e.kind == ContactEvent::Kind::TriggerEnter ? enterThrough : exitThrough)++;
            if (e.b == stays) (e.kind == ContactEvent::Kind::TriggerEnter ? enterStays : exitStays)++;
            EXPECT_NE(e.kind, ContactEvent::Kind::CollisionEnter) << "triggers have no contact";
        }
    }
    EXPECT_EQ(enterThrough, 1);
    EXPECT_EQ(exitThrough, 1);
    EXPECT_GT(world.position(through).x, 0.45f) << "not stopped by the trigger";
    EXPECT_EQ(enterStays, 1);
    EXPECT_EQ(exitStays, 0);
    ASSERT_TRUE(world.isSleeping(stays));
    EXPECT_NEAR(world.position(stays).x, 0.3f, 0.05f);
    // Woken again while inside: still no new entry.
    world.wakeUp(stays);
    for (int i = 0; i < 10; ++i) world.step(kStep);
    EXPECT_EQ(count(world.events(), ContactEvent::Kind::TriggerEnter), 0);
}

TEST(Triggers, IgnoreLayersThatDoNotCollide) {
    PhysicsWorld world(WorldSettings::forScale(1));
    world.createBody(triggerBox({0.3f, 0, 0}, {0.05f, 0.2f, 0.1f}));
    world.createBody(ballDesc({0, 0, 0}, {2, 0, 0}));
    world.setLayersCollide(8, 10, false);
    int events = 0;
    for (int i = 0; i < 120; ++i) {
        world.step(kStep);
        events += int(world.events().size());
    }
    EXPECT_EQ(events, 0);
}

// The aim cast starts inside the cue ball: the cue ball is ignored and the
// first ball on the line is hit at the exact touching distance.
TEST(Queries, SphereCastReturnsFirstHitAndIgnoresTheBodyItStartsIn) {
    PhysicsWorld world(WorldSettings::forScale(1));
    const float r = kBallRadius;
    BodyId cue = world.createBody(ballDesc({0, 0, 0}));
    BodyId far = world.createBody(ballDesc({0.6f, 0.01f, 0}));
    BodyId near = world.createBody(ballDesc({0.3f, 0.02f, 0}));
    world.createBody(cushionDesc({1.0f, 0, 0}, {0.05f, 0.5f, 0.04f}));
    world.createBody(triggerBox({0.15f, 0, 0}, {0.02f, 0.2f, 0.1f}));

    auto hit = world.sphereCast({0, 0, 0}, r, {1, 0, 0}, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->body, near);
    float expected = 0.3f - std::sqrt(4 * r * r - 0.02f * 0.02f);
    EXPECT_NEAR(hit->distance, expected, 1e-6f);
    Vec3 centreAtHit{hit->distance, 0, 0};
    Vec3 n = (centreAtHit - Vec3{0.3f, 0.02f, 0}).normalized();
    EXPECT_NEAR(hit->normal.x, n.x, 1e-5f);
    EXPECT_NEAR(hit->normal.y, n.y, 1e-5f);
    EXPECT_NEAR((hit->point - Vec3{0.3f, 0.02f, 0}).length(), r, 1e-6f);

    // Layer mask without the balls: the cushion face, one radius early.
    auto wall = world.sphereCast({0, 0, 0}, r, {1, 0, 0}, 10, ~(1u << 8));
    ASSERT_TRUE(wall);
    EXPECT_NEAR(wall->distance, 0.95f - r, 1e-6f);
    EXPECT_NEAR(wall->normal.x, -1, 1e-6f);
    // Too short, or with the trigger asked for.
    EXPECT_FALSE(world.sphereCast({0, 0, 0}, r, {1, 0, 0}, 0.1f));
    auto trig = world.sphereCast({0, 0, 0}, r, {1, 0, 0}, 10, 0xFFFFFFFFu, true);
    ASSERT_TRUE(trig);
    EXPECT_NEAR(trig->distance, 0.13f - r, 1e-6f);
    // A ray from the cue ball's centre also ignores it; a disabled body is not hit.
    world.setEnabled(near, false);
    auto ray = world.raycast({0, 0, 0}, {1, 0, 0}, 10);
    ASSERT_TRUE(ray);
    EXPECT_EQ(ray->body, far);
    EXPECT_NEAR(ray->distance, 0.6f - std::sqrt(r * r - 0.01f * 0.01f), 1e-6f);
    (void)cue;
}

TEST(Queries, OverlapSphereFindsTheBallsInTheWay) {
    PhysicsWorld world(WorldSettings::forScale(1));
    const float r = kBallRadius;
    BodyId a = world.createBody(ballDesc({0, 0, 0}));
    world.createBody(ballDesc({0.5f, 0, 0}));
    BodyId c = world.createBody(cushionDesc({0, 0.2f, 0}, {0.3f, 0.05f, 0.04f}));
    EXPECT_EQ(world.overlapSphere({1.5f * r, 0, 0}, r), std::vector<BodyId>{a});
    EXPECT_TRUE(world.overlapSphere({2.01f * r, 0, 0}, r).empty()) << "touching is free";
    EXPECT_EQ(world.overlapSphere({0.1f, 0.15f - 0.9f * r, 0}, r), std::vector<BodyId>{c});
    EXPECT_TRUE(world.overlapSphere({0, 0, 0}, r, 1u << 9).size() == 0);
}

struct SleepCase { float speed; float threshold; bool sleeps; };
class Sleep : public ::testing::TestWithParam<SleepCase> {};

// A body below its energy threshold for the sleep delay sleeps and stops;
// above it, or with threshold 0, it stays awake.
TEST_P(Sleep, FollowsTheThreshold) {
    const SleepCase c = GetParam();
    PhysicsWorld world(WorldSettings::forScale(1));
    BodyDesc d = ballDesc({0, 0, 0}, {c.speed, 0, 0});
    d.onCloth = false;  // no friction: the speed stays put
    d.sleepThreshold = c.threshold;
    BodyId b = world.createBody(d);
    for (int i = 0; i < int(world.settings().sleepDelay / kStep) + 2; ++i) world.step(kStep);
    EXPECT_EQ(world.isSleeping(b), c.sleeps);
    EXPECT_EQ(world.linearVelocity(b) == Vec3{}, c.sleeps);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, Sleep,
                         ::testing::Values(SleepCase{0.05f, 0.005f, true},   // 0.00125 J/kg
                                           SleepCase{0.2f, 0.005f, false},   // 0.02 J/kg
                                           SleepCase{0.05f, 0, false}, SleepCase{0, 0.005f, true}));

// The solver parts a ball put down overlapping a sleeping one by moving it
// without giving it velocity: the pushed ball stays awake, so it meets the
// sleeping ball behind it instead of sinking into it, and nothing comes to
// rest inside another.
TEST(SleepControl, ABallPushedApartWakesTheBallBehindIt) {
    const float r = kBallRadius;
    for (float overlap : {0.05f * r, 0.5f * r}) {
        PhysicsWorld world(WorldSettings::forScale(1));
        BodyId pushed = world.createBody(ballDesc({0, 0, 0}));
        BodyId behind = world.createBody(ballDesc({2 * r + 1e-4f, 0.2f * r, 0}));
        world.sleep(pushed);
        world.sleep(behind);
        BodyId dropped = world.createBody(ballDesc({-2 * r + overlap, -0.1f * r, 0}));
        world.step(kStep);
        EXPECT_TRUE(world.wasPushed(pushed)) << overlap;
        EXPECT_EQ(world.linearVelocity(pushed), Vec3{}) << "moved by the push alone";
        for (int i = 0; i < 960; ++i) world.step(kStep);
        EXPECT_FALSE(world.wasPushed(pushed));
        const std::array<BodyId, 3> balls{dropped, pushed, behind};
        for (std::size_t a = 0; a < balls.size(); ++a) {
            EXPECT_TRUE(world.isSleeping(balls[a])) << overlap;
            for (std::size_t b = a + 1; b < balls.size(); ++b)
                // At most the hair of overlap that bodies at rest keep.
                EXPECT_GT(planar(world.position(balls[a]) - world.position(balls[b])), 2 * r * 0.995f)
                    << "balls " << a << " and " << b << ", overlap " << overlap;
        }
    }
}

// A push is news of the step that made it: once the pushed ball is put to
// sleep and a step passes with the whole table at rest, it is no longer
// reported pushed (a table that waits for that would wait forever).
TEST(SleepControl, APushIsForgottenAfterAQuietStep) {
    const float r = kBallRadius;
    PhysicsWorld world(WorldSettings::forScale(1));
    BodyId pushed = world.createBody(ballDesc({0, 0, 0}));
    world.sleep(pushed);
    BodyId dropped = world.createBody(ballDesc({-2 * r + 0.3f * r, 0, 0}));
    world.step(kStep);
    ASSERT_TRUE(world.wasPushed(pushed));
    world.sleep(pushed);
    world.sleep(dropped);
    world.step(kStep);
    EXPECT_FALSE(world.wasPushed(pushed));
    EXPECT_FALSE(world.wasPushed(dropped));
}

// sleep() stops a body until something touches it; velocity and impulses wake it.
TEST(SleepControl, SleepingBodyIsWokenByTouchAndByCalls) {
    PhysicsWorld world(WorldSettings::forScale(1));
    BodyId target = world.createBody(ballDesc({0.2f, 0, 0}, {0.5f, 0, 0}));
    world.sleep(target);
    EXPECT_TRUE(world.isSleeping(target));
    EXPECT_EQ(world.linearVelocity(target), Vec3{});
    for (int i = 0; i < 50; ++i) world.step(kStep);
    EXPECT_EQ(world.position(target).x, 0.2f) << "asleep: not moved";
    BodyId striker = world.createBody(ballDesc({0, 0, 0}, {2, 0, 0}));
    for (int i = 0; i < 60; ++i) world.step(kStep);
    EXPECT_FALSE(world.isSleeping(target));
    EXPECT_GT(world.position(target).x, 0.25f) << "woken and moved by the hit";
    world.sleep(striker);
    world.setLinearVelocity(striker, {0.1f, 0, 0});
    EXPECT_FALSE(world.isSleeping(striker));
    world.sleep(striker);
    world.applyImpulse(striker, {0.01f, 0, 0}, world.position(striker));
    EXPECT_FALSE(world.isSleeping(striker));
    world.sleep(striker);
    world.wakeUp(striker);
    EXPECT_FALSE(world.isSleeping(striker));
}

// Balls resting close together share Bullet's islands and wake each other;
// they must still all fall asleep. A hard break ends with every ball asleep,
// none outside the rails.
TEST(SleepControl, ABreakComesToRestAndEveryBallSleeps) {
    PoolTable table;
    table.strike(12.0f, 0.0f);
    int steps = 0;
    while (!table.allAsleep() && steps < 240 * 15) {
        table.run(1);
        ++steps;
    }
    EXPECT_TRUE(table.allAsleep());
    EXPECT_GT(steps, 240 * 2) << "a hard break runs for seconds";
    for (BodyId b : table.balls) {
        if (!table.world.isEnabled(b)) continue;  // potted
        Vec3 p = table.world.position(b);
        EXPECT_LT(std::fabs(p.x), kHalfLength);
        EXPECT_LT(std::fabs(p.y), kHalfWidth);
    }
    EXPECT_EQ(table.world.awakeCount(), 0u);
}

struct FastCase { float speed; float angleDeg; };
class FastBall : public ::testing::TestWithParam<FastCase> {};

// World units as on the game's table (a unit of 0.2 m): a ball at up to
// 30 units/s never passes through a thin cushion, and keeps its bounce.
TEST_P(FastBall, DoesNotPassThroughACushion) {
    const FastCase c = GetParam();
    const float mpu = 0.2f, r = kBallRadius / mpu;
    PhysicsWorld world(WorldSettings::forScale(mpu));
    const float face = 1.0f;
    world.createBody(cushionDesc({face + 0.02f, 0, 0}, {0.02f, 5, 0.2f}));  // 0.04 units thick
    float a = c.angleDeg * 3.14159265f / 180;
    Vec3 v{c.speed * std::cos(a), c.speed * std::sin(a), 0};
    BodyDesc d = ballDesc({0, 0, 0}, v);
    d.shape = Shape::sphere(r);
    BodyId ball = world.createBody(d);
    float maxX = -1;
    Vec3 out;
    float in = 0;
    for (int i = 0; i < 120; ++i) {
        world.step(kStep);
        maxX = std::max(maxX, world.position(ball).x);
        if (!world.events().empty() && in == 0) {  // right after the hit
            in = world.events().front().normalSpeed;
            out = world.linearVelocity(ball);
        }
    }
    EXPECT_LE(maxX, face - r + 0.01f * r);
    EXPECT_GT(in, 0.7f * v.x) << "the cloth slowed it a little on the way";
    EXPECT_LT(out.x, 0);
    EXPECT_GT(-out.x, 0.45f * in) << "rebound keeps its restitution";
    EXPECT_LT(-out.x, in);
}

INSTANTIATE_TEST_SUITE_P(Speeds, FastBall,
                         ::testing::Values(FastCase{5, 0}, FastCase{15, 0}, FastCase{30, 0}, FastCase{30, 40},
                                           FastCase{60, 10}));

// The sweep finds what a fast ball reaches wherever it lies in the scene:
// thin posts spread over a wide field (each across several parts of the
// plane), a ball shot at each one at speed, all in one world. Every ball
// stops at its own post instead of passing through it.
TEST_P(FastBall, StopsAtEachOfManyPostsSpreadOverTheScene) {
    const FastCase c = GetParam();
    const float mpu = 0.2f, r = kBallRadius / mpu;
    PhysicsWorld world(WorldSettings::forScale(mpu));
    constexpr int kPosts = 12;
    std::array<BodyId, kPosts> balls;
    std::array<float, kPosts> face;
    const float a = c.angleDeg * 3.14159265f / 180;
    const Vec3 v{c.speed * std::cos(a), c.speed * std::sin(a), 0};
    for (int k = 0; k < kPosts; ++k) {
        const Vec3 post{-10.0f + 1.8f * float(k), -5.0f + 0.9f * float(k), 0};
        world.createBody(cushionDesc(post, {0.02f, 0.3f, 0.2f}));
        face[std::size_t(k)] = post.x - 0.02f;
        // Aimed so that it meets the middle of the post after one unit.
        BodyDesc d = ballDesc(post - Vec3{1.0f, std::tan(a), 0}, v);
        d.shape = Shape::sphere(r);
        balls[std::size_t(k)] = world.createBody(d);
    }
    std::array<float, kPosts> maxX;
    maxX.fill(-100);
    for (int i = 0; i < 120; ++i) {
        world.step(kStep);
        for (int k = 0; k < kPosts; ++k)
            maxX[std::size_t(k)] = std::max(maxX[std::size_t(k)], world.position(balls[std::size_t(k)]).x);
    }
    for (int k = 0; k < kPosts; ++k) {
        EXPECT_LE(maxX[std::size_t(k)], face[std::size_t(k)] - r + 0.01f * r) << "ball " << k << " passed its post";
        EXPECT_LT(world.linearVelocity(balls[std::size_t(k)]).x, 0) << "ball " << k << " rebounds";
    }
}

// Same inputs, same states, bit for bit: a full break run twice.
TEST(Determinism, ABreakRunTwiceIsBitIdentical) {
    auto run = [] {
        PoolTable table;
        table.strike(12.0f);
        std::vector<float> trace;
        std::vector<std::uint32_t> events;
        for (int i = 0; i < 6; ++i) {
            table.run(200);
            auto s = table.state();
            trace.insert(trace.end(), s.begin(), s.end());
        }
        return trace;
    };
    auto a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    // The break really spread the rack.
    PoolTable table;
    table.strike(12.0f);
    table.run(240);
    int moved = 0;
    for (std::size_t i = 1; i < 16; ++i)
        moved += planar(table.world.linearVelocity(table.balls[i])) > 0.05f;
    EXPECT_GE(moved, 8);
}

// The same break ends on the same table in every build (optimised or not,
// any machine): a hash of every ball's final state, bit for bit. A change of
// the physics on purpose changes it: the new value is printed on failure.
TEST(Determinism, ABreakEndsOnTheSameTableInEveryBuild) {
    PoolTable table;
    table.strike(12.0f);
    table.run(240 * 8);
    std::uint64_t hash = 1469598103934665603ull;   // FNV-1a
    for (float v : table.state()) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        if (v == 0) bits = 0;   // -0 and +0 are the same table
        for (int k = 0; k < 4; ++k) {
            hash ^= (bits >> (8 * k)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    }
    EXPECT_EQ(hash, 0xd9fd0f2c477fbd15ull) << std::hex << "0x" << hash;
}

TEST(Layers, BodiesOnLayersThatDoNotCollidePassThrough) {
    PhysicsWorld world(WorldSettings::forScale(1));
    BodyDesc d = ballDesc({0, 0, 0}, {2, 0, 0});
    d.layer = 11;
    BodyId cue = world.createBody(d);
    BodyId other = world.createBody(ballDesc({0.2f, 0, 0}));
    world.setLayersCollide(11, 8, false);
    for (int i = 0; i < 30; ++i) world.step(kStep);
    EXPECT_GT(world.position(cue).x, 0.2f) << "passed through";
    EXPECT_EQ(world.position(other).x, 0.2f);
    // Back on layer 8 it collides again.
    world.setPosition(cue, {0, 0, 0});
    world.setLinearVelocity(cue, {2, 0, 0});
    world.setLayer(cue, 8);
    int hits = 0;
    for (int i = 0; i < 30; ++i) {
        world.step(kStep);
        hits += count(world.events(), ContactEvent::Kind::CollisionEnter);
    }
    EXPECT_EQ(hits, 1);
    EXPECT_GT(world.position(other).x, 0.25f);
}

TEST(Limits, MaxAngularVelocityAndFrozenAxes) {
    PhysicsWorld world(WorldSettings::forScale(1));
    BodyDesc d = ballDesc({0, 0, 0});
    d.onCloth = false;
    d.maxAngularVelocity = 7;
    BodyId b = world.createBody(d);
    world.setAngularVelocity(b, {0, 0, 100});
    world.step(kStep);
    EXPECT_NEAR(world.angularVelocity(b).length(), 7, 1e-4f);
    world.setMaxAngularVelocity(b, 150);
    world.setAngularVelocity(b, {0, 0, 100});
    world.step(kStep);
    EXPECT_NEAR(world.angularVelocity(b).z, 100, 1e-3f);
    world.setLinearVelocity(b, {1, 0, 5});
    EXPECT_EQ(world.linearVelocity(b).z, 0) << "z is frozen";
    world.setConstraints(b, 0);  // released, as a potted ball
    world.setLinearVelocity(b, {0, 0, 5});
    for (int i = 0; i < 24; ++i) world.step(kStep);
    EXPECT_GT(world.position(b).z, 0.5f) << "drops away into the table";
}

TEST(BadInput, IsIgnoredWithoutHarm) {
    PhysicsWorld world(WorldSettings::forScale(1));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    BodyId b = world.createBody(ballDesc({0, 0, 0}, {1, 0, 0}));
    world.setLinearVelocity(b, {nan, 0, 0});
    world.applyImpulse(b, {0, nan, 0}, {0, 0, 0});
    world.setPosition(b, {std::numeric_limits<float>::infinity(), 0, 0});
    world.step(nan);
    world.step(-1);
    world.step(kStep);
    EXPECT_TRUE(world.position(b).isFinite());
    EXPECT_GT(world.position(b).x, 0);
    BodyId gone = b;
    world.destroyBody(b);
    EXPECT_FALSE(world.isValid(gone));
    world.setLinearVelocity(gone, {1, 0, 0});  // stale handle: no effect
    BodyId reused = world.createBody(ballDesc({1, 1, 0}));
    EXPECT_EQ(reused.index, gone.index);
    EXPECT_FALSE(world.isValid(gone)) << "the old handle does not reach the new body";
    EXPECT_EQ(world.position(gone), Vec3{});
    EXPECT_FALSE(world.sphereCast({0, 0, 0}, 0.1f, {0, 0, 0}, 1)) << "no direction";
    EXPECT_EQ(world.bodyCount(), 1u);
}

}  // namespace
}  // namespace eb::physics::testing

namespace eb::physics::testing {
namespace {

// A copy runs the same shot to the same state as the world it came from, and
// what happens in the copy stays there. A destroyed body's slot stays free.
TEST(Copy, PlaysTheSameShotAndLeavesTheOriginalAlone) {
    PoolTable table;
    const BodyId gone = table.world.createBody(ballDesc({0, 0.5f, 0}));
    table.world.destroyBody(gone);
    table.run(1);
    const std::vector<float> before = table.state();

    std::unique_ptr<PhysicsWorld> copy = table.world.copy();
    EXPECT_EQ(copy->bodyCount(), table.world.bodyCount());
    EXPECT_FALSE(copy->slotBody(gone.index));
    std::array<BodyId, 16> balls{};
    for (std::size_t i = 0; i < 16; ++i) {
        balls[i] = copy->slotBody(table.balls[i].index);
        ASSERT_TRUE(balls[i]);
        EXPECT_EQ(copy->position(balls[i]), table.world.position(table.balls[i]));
    }

    auto strike = [](PhysicsWorld& w, BodyId cue) {
        w.applyImpulse(cue, Vec3{1, 0.002f, 0}.normalized() * (9.0f * kBallMass), w.position(cue));
    };
    strike(*copy, balls[0]);
    for (int i = 0; i < 240 * 3; ++i) copy->step(kStep);
    EXPECT_EQ(table.state(), before) << "the original did not move";

    strike(table.world, table.balls[0]);
    for (int i = 0; i < 240 * 3; ++i) table.world.step(kStep);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(copy->position(balls[i]), table.world.position(table.balls[i])) << "ball " << i;
        EXPECT_EQ(copy->linearVelocity(balls[i]), table.world.linearVelocity(table.balls[i])) << "ball " << i;
    }
}

TEST(Copy, KeepsLayersAndSwitchedOffBodies) {
    PoolTable table;
    table.world.setLayersCollide(8, 11, false);
    table.world.setEnabled(table.balls[15], false);
    std::unique_ptr<PhysicsWorld> copy = table.world.copy();
    EXPECT_FALSE(copy->layersCollide(8, 11));
    EXPECT_TRUE(copy->layersCollide(8, 9));
    EXPECT_FALSE(copy->isEnabled(copy->slotBody(table.balls[15].index)));
    EXPECT_TRUE(copy->isEnabled(copy->slotBody(table.balls[14].index)));
}

}  // namespace
}  // namespace eb::physics::testing
