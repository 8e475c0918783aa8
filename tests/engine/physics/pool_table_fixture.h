#pragma once
// A nine-foot table in metres for the physics tests and benchmarks: six
// cushions, six pocket triggers, fifteen racked balls and a cue ball.
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/physics/physics_world.h"

namespace eb::physics::testing {

inline constexpr float kBallRadius = 0.028575f;
inline constexpr float kBallMass = 0.17f;
inline constexpr float kStep = 1.0f / 240.0f;
inline constexpr float kHalfLength = 1.27f, kHalfWidth = 0.635f;  // playing surface 2.54 x 1.27
inline constexpr Material kBallMaterial{0.06f, 0.95f};
inline constexpr Material kCushionMaterial{0.2f, 0.65f};  // average with a ball: 0.8

inline BodyDesc ballDesc(Vec3 p, Vec3 v = {}, Vec3 w = {}) {
    BodyDesc d;
    d.shape = Shape::sphere(kBallRadius);
    d.mass = kBallMass;
    d.material = kBallMaterial;
    d.position = p;
    d.linearVelocity = v;
    d.angularVelocity = w;
    d.constraints = Freeze::PositionZ;
    d.onCloth = true;
    d.continuous = true;
    d.layer = 8;
    d.maxAngularVelocity = 1000;  // no cap on natural roll
    return d;
}

inline BodyDesc cushionDesc(Vec3 centre, Vec3 half) {
    BodyDesc d;
    d.type = BodyType::Static;
    d.shape = Shape::box(half);
    d.material = kCushionMaterial;
    d.position = centre;
    d.layer = 9;
    return d;
}

struct PoolTable {
    PhysicsWorld world{WorldSettings::forScale(1.0f)};
    std::vector<BodyId> cushions, pockets;
    std::array<BodyId, 16> balls{};   // 0 the cue ball

    // Without pockets the rails are closed and nothing leaves the table.
    explicit PoolTable(bool withPockets = true) {
        const float t = 0.05f, h = 0.04f;      // cushion half thickness, half height
        const float corner = withPockets ? 0.06f : 0.0f, side = withPockets ? 0.065f : 0.0f;  // half openings
        float longLen = (kHalfLength - corner - side) * 0.5f;
        for (int s = -1; s <= 1; s += 2) {
            float y = s * (kHalfWidth + t);
            cushions.push_back(world.createBody(cushionDesc({-side - longLen, y, 0}, {longLen, t, h})));
            cushions.push_back(world.createBody(cushionDesc({side + longLen, y, 0}, {longLen, t, h})));
        }
        for (int s = -1; s <= 1; s += 2)
            cushions.push_back(world.createBody(cushionDesc({s * (kHalfLength + t), 0, 0}, {t, kHalfWidth - corner, h})));
        for (int i = 0; i < (withPockets ? 6 : 0); ++i) {
            float x = (i % 3 - 1) * (kHalfLength + 0.02f);
            float y = (i < 3 ? -1 : 1) * (kHalfWidth + 0.03f);
            BodyDesc p;
            p.type = BodyType::Static;
            p.trigger = true;
            p.shape = Shape::sphere(0.06f);
            p.position = {x, y, 0};
            p.layer = 10;
            pockets.push_back(world.createBody(p));
        }
        balls[0] = world.createBody(ballDesc({-kHalfLength * 0.5f, 0, 0}));
        // Rack apex on the foot spot, rows towards the foot cushion, a hair apart.
        const float gap = 1e-5f, d = 2 * kBallRadius + gap;
        int n = 1;
        for (int row = 0; row < 5; ++row)
            for (int c = 0; c <= row; ++c)
                balls[std::size_t(n++)] = world.createBody(
                    ballDesc({kHalfLength * 0.5f + row * d * std::sqrt(3.0f) * 0.5f, (c - row * 0.5f) * d, 0}));
    }

    // A break: the cue ball at `speed` m/s towards the apex, slightly off line.
    void strike(float speed, float offLine = 0.002f) {
        Vec3 dir = Vec3{1, offLine, 0}.normalized();
        world.applyImpulse(balls[0], dir * (speed * kBallMass), world.position(balls[0]));
    }

    // Steps; a ball that enters a pocket leaves the table.
    void run(int steps) {
        for (int i = 0; i < steps; ++i) {
            world.step(kStep);
            for (const ContactEvent& e : world.events())
                if (e.kind == ContactEvent::Kind::TriggerEnter)
                    for (BodyId b : balls)
                        if (b == e.a || b == e.b) world.setEnabled(b, false);
        }
    }

    bool allAsleep() const {
        for (BodyId b : balls)
            if (world.isEnabled(b) && !world.isSleeping(b)) return false;
        return true;
    }

    // Every ball's position, velocity and spin, for bitwise comparison.
    std::vector<float> state() const {
        std::vector<float> s;
        for (BodyId b : balls)
            for (Vec3 v : {world.position(b), world.linearVelocity(b), world.angularVelocity(b)})
                s.insert(s.end(), {v.x, v.y, v.z});
        return s;
    }
};

}  // namespace eb::physics::testing
