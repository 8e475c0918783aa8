// "Demo": a table with cushions and the 16 balls racked; "SHOOT" (or Space)
// strikes the cue ball at the nearest ball, "RE-RACK" (or R) sets them up
// again. The numbers follow the game's table: 8 by 4 units, balls of radius 0.16.
#include <array>
#include <cmath>
#include <string>

#include "engine/app/app_runner.h"
#include "engine/core/engine_internal.h"
#ifdef EB_HAS_UI
#include "engine/ui/demo_overlay.h"
#endif

namespace eb {

namespace {

constexpr float kLength = 8.0f, kWidth = 4.0f, kBallRadius = 0.16f;
constexpr float kCushion = 0.16f, kRail = 0.62f;
constexpr int kBalls = 16;

// The rack: apex on the foot spot, the 8 in the middle of the third row, a
// solid and a stripe in the back corners; the cue ball on the head string.
std::array<Vec3, kBalls> rackSpots() {
    static const int rows[5][5] = {{1}, {9, 2}, {10, 8, 3}, {11, 7, 14, 4}, {5, 13, 15, 6, 12}};
    std::array<Vec3, kBalls> at{};
    at[0] = {-kLength / 4, 0, 0};
    const float gap = kBallRadius * 2.02f;
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k <= r; ++k)
            at[std::size_t(rows[r][k])] = {kLength / 4 + float(r) * gap * 0.8660254f, (float(k) - float(r) / 2) * gap, 0};
    return at;
}

// Shoots the cue ball and re-racks, from a fixed seed (the demo runs the same every time).
class DemoShooter : public Behaviour {
public:
    std::array<Rigidbody*, kBalls> balls{};   // index = ball number

    void shoot() {
        Rigidbody* cue = balls[0];
        if (!cue) return;
        Vec3 from = cue->position(), target{};
        float best = 1e30f;
        for (int n = 1; n < kBalls; ++n) {
            if (!balls[std::size_t(n)]) continue;
            Vec3 p = balls[std::size_t(n)]->position();
            float d = (p - from).sqrLength();
            if (d < best) { best = d; target = p; }
        }
        Vec3 dir = (target - from).normalized();
        float turn = (random01() - 0.5f) * 0.04f;   // a touch off the centre line
        dir = {dir.x * std::cos(turn) - dir.y * std::sin(turn), dir.x * std::sin(turn) + dir.y * std::cos(turn), 0};
        float speed = racked_ ? 40.0f : 22.0f;       // units/s: a break, then firm shots
        racked_ = false;
        cue->wakeUp();
        cue->setVelocity(dir * speed);
        ++shots_;
    }
    void rack() {
        auto spots = rackSpots();
        for (int n = 0; n < kBalls; ++n) {
            Rigidbody* b = balls[std::size_t(n)];
            if (!b) continue;
            b->setVelocity({});
            b->setAngularVelocity({});
            b->transform().setRotation(Quat::identity());
            b->transform().setPosition(spots[std::size_t(n)]);
            b->movePosition(spots[std::size_t(n)]);
        }
        racked_ = true;
    }
    std::string status() const {
        int moving = 0;
        for (Rigidbody* b : balls)
            if (b && b->velocity().sqrLength() > 0.01f) ++moving;
        if (moving == 0) return shots_ == 0 ? "Press SHOOT to break" : "Table at rest";
        return std::to_string(moving) + (moving == 1 ? " ball rolling" : " balls rolling");
    }

private:
    std::uint32_t seed_ = 2024;
    bool racked_ = true;
    int shots_ = 0;
    float random01() {
        seed_ = seed_ * 1664525u + 1013904223u;
        return float(seed_ >> 8) / float(1u << 24);
    }
};

#if defined(EB_HAS_PHYSICS) && defined(EB_HAS_RENDER)
void buildDemo(Engine& e) {
    const float surfaceZ = kBallRadius;  // the cloth touches a ball at centre + radius

    GameObject& camObj = e.createObject("Main Camera");
    camObj.setTag("MainCamera");
    camObj.transform().setPosition({0, 0, -10});
    auto& cam = camObj.addComponent<Camera>();
    cam.orthographic = true;
    cam.orthographicSize = 3.3f;   // room for the buttons above and below the rails

    ClothSettings cloth = Physics::cloth();
    cloth.metresPerUnit = 0.028575f / kBallRadius;
    Physics::setCloth(cloth);

    GameObject& table = e.createObject("Table");
    GameObject& bed = e.createObject("Bed", &table.transform());
    bed.transform().setPosition({0, 0, surfaceZ + 0.1f});
    auto& bedBox = bed.addComponent<BoxRenderer>();
    bedBox.size = {kLength + 2 * kCushion, kWidth + 2 * kCushion, 0.2f};
    bedBox.texture = Texture::cloth(0);

    const float ry = kWidth / 2 + kCushion + kRail / 2, rx = kLength / 2 + kCushion + kRail / 2;
    const float outer = kLength + 2 * (kCushion + kRail);
    struct Box { const char* name; Vec3 centre, size; };
    const Box rails[] = {
        {"RailTop", {0, ry, surfaceZ - 0.1f}, {outer, kRail, 0.5f}},
        {"RailBottom", {0, -ry, surfaceZ - 0.1f}, {outer, kRail, 0.5f}},
        {"RailRight", {rx, 0, surfaceZ - 0.1f}, {kRail, kWidth + 2 * kCushion, 0.5f}},
        {"RailLeft", {-rx, 0, surfaceZ - 0.1f}, {kRail, kWidth + 2 * kCushion, 0.5f}},
    };
    for (const Box& r : rails) {
        GameObject& o = e.createObject(r.name, &table.transform());
        o.transform().setPosition(r.centre);
        auto& box = o.addComponent<BoxRenderer>();
        box.size = r.size;
        box.texture = Texture::wood();
    }
    // Cushions: solid boxes whose faces are the table's edges.
    const Box cushions[] = {
        {"CushionTop", {0, kWidth / 2 + kCushion / 2, 0}, {kLength + 2 * kCushion, kCushion, 0.4f}},
        {"CushionBottom", {0, -kWidth / 2 - kCushion / 2, 0}, {kLength + 2 * kCushion, kCushion, 0.4f}},
        {"CushionRight", {kLength / 2 + kCushion / 2, 0, 0}, {kCushion, kWidth, 0.4f}},
        {"CushionLeft", {-kLength / 2 - kCushion / 2, 0, 0}, {kCushion, kWidth, 0.4f}},
    };
    for (const Box& c : cushions) {
        GameObject& o = e.createObject(c.name, &table.transform());
        o.setTag("bumper");
        o.transform().setPosition(c.centre);
        auto& col = o.addComponent<BoxCollider>();
        col.setSize(c.size);
        col.setMaterial({0.2f, 0.8f});
        auto& box = o.addComponent<BoxRenderer>();
        box.size = {c.size.x, c.size.y, 0.32f};
        box.color = Color::rgb(20, 96, 60);
        box.texture = Texture::cloth(0);
    }

    GameObject& shooterObj = e.createObject("DemoShooter");
    auto& shooter = shooterObj.addComponent<DemoShooter>();
    const std::array<Vec3, kBalls> spots = rackSpots();
    for (int n = 0; n < kBalls; ++n) {
        GameObject& ball = e.createObject(n == 0 ? "WhiteBall" : "Ball" + std::to_string(n));
        ball.setTag(n == 0 ? "WhiteBall" : "Ball" + std::to_string(n));
        ball.transform().setPosition(spots[std::size_t(n)]);
        auto& sphere = ball.addComponent<SphereRenderer>();
        sphere.ballNumber = n;
        sphere.radius = kBallRadius;
        auto& col = ball.addComponent<SphereCollider>();
        col.setRadius(kBallRadius);
        col.setMaterial({0.06f, 0.95f});
        auto& body = ball.addComponent<Rigidbody>();
        body.setMass(0.17f);
        body.setOnCloth(true);
        body.setCollisionDetection(CollisionDetection::Continuous);
        body.setConstraints(RigidbodyConstraints::FreezePositionZ);
        shooter.balls[std::size_t(n)] = &body;
    }
#ifdef EB_HAS_UI
    ui::DemoActions actions;
    actions.shoot = [&shooter] { shooter.shoot(); };
    actions.rack = [&shooter] { shooter.rack(); };
    actions.status = [&shooter] { return shooter.status(); };
    ui::buildDemoOverlay(e, std::move(actions));
#endif
}
#else
void buildDemo(Engine& e) {
    log::warn("the demo scene needs the physics and render libraries; it is empty in this build");
    e.createObject("Main Camera");
}
#endif

}  // namespace

void registerDemoScene(Engine& engine) { core::registerScene(engine, "Demo", buildDemo); }

}  // namespace eb
