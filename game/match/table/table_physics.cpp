// The table's colliders: cushions with their pocket jaws, pocket triggers and the tray.
#include <cmath>
#include <utility>
#include <string>

#include "game/match/table/ball_tags.h"
#include "game/match/table/table_builder.h"
#include "game/match/table/table_layout.h"

namespace eb::game::table_parts {

using namespace table;

namespace {

GameObject& staticBox(Engine& engine, const std::string& name, Vec3 centre, Vec3 size, Quat rotation, int layer,
                      PhysicsMaterial material, std::string_view tag) {
    GameObject& o = engine.createObject(name);
    o.setTag(std::string(tag));
    o.setLayer(layer);
    o.transform().setPosition(centre);
    o.transform().setRotation(rotation);
    auto& box = o.addComponent<BoxCollider>();
    box.setSize(size);
    box.setMaterial(material);
    return o;
}

GameObject& cushionBox(Engine& engine, const std::string& name, Vec3 centre, Vec3 size, float degrees = 0) {
    return staticBox(engine, name, centre, size, Quat::angleAxis(degrees, {0, 0, 1}), kLayerCushions, kCushionMaterial,
                     kBumperTag);
}

// A jaw facing: a thin box whose face runs from `tip` along `dir` into the rail,
// the box lying on the cushion's side (`inward`).
void facing(Engine& engine, const std::string& name, Vec2 tip, Vec2 dir, Vec2 inward) {
    constexpr float thick = 0.12f;
    Vec2 c = tip + dir * (kFacingLength / 2) + inward * (thick / 2);
    float degrees = std::atan2(dir.y, dir.x) * kRad2Deg;
    cushionBox(engine, name, {c.x, c.y, kBallZ}, {kFacingLength, thick, kCushionDepth}, degrees);
}

}  // namespace

void buildCushions(Engine& engine, TableObjects& out) {
    const float t = kCushionColliderThickness, d = kCornerJawAlong, h = kSideMouth / 2;
    // Long cushions: two per long rail, between a corner and the side pocket.
    const float topY = kNoseTop + t / 2, bottomY = kNoseBottom - t / 2;
    const float leftA = kNoseLeft + d, leftB = kCenterX - h, rightA = kCenterX + h, rightB = kNoseRight - d;
    std::size_t k = 0;
    for (float y : {topY, bottomY}) {
        for (auto [a, b] : {std::pair{leftA, leftB}, std::pair{rightA, rightB}}) {
            out.cushions[k] = &cushionBox(engine, "Cushion" + std::to_string(k + 1), {(a + b) / 2, y, kBallZ}, {b - a, t, kCushionDepth});
            ++k;
        }
    }
    // Short cushions at the head and the foot.
    const float shortLen = kSurfaceWidth - 2 * d;
    out.cushions[k++] = &cushionBox(engine, "Cushion5", {kNoseLeft - t / 2, kCenterY, kBallZ}, {t, shortLen, kCushionDepth});
    out.cushions[k++] = &cushionBox(engine, "Cushion6", {kNoseRight + t / 2, kCenterY, kBallZ}, {t, shortLen, kCushionDepth});

    // Corner jaws: facings at 142 degrees to the nose, narrowing towards the hole.
    const float a = (180.0f - kCornerJawAngle) * kDeg2Rad;
    int n = 0;
    for (int cx = 0; cx < 2; ++cx)
        for (int cy = 0; cy < 2; ++cy) {
            const float sx = cx ? 1.0f : -1.0f, sy = cy ? 1.0f : -1.0f;
            const Vec2 corner{cx ? kNoseRight : kNoseLeft, cy ? kNoseTop : kNoseBottom};
            auto world = [&](Vec2 local) { return Vec2{local.x * sx, local.y * sy}; };
            // long cushion's facing from (-d, 0), short cushion's from (0, -d), in corner coordinates
            facing(engine, "Jaw" + std::to_string(++n), corner + world({-d, 0}), world({std::cos(a), std::sin(a)}),
                   world({-std::sin(a), std::cos(a)}));
            facing(engine, "Jaw" + std::to_string(++n), corner + world({0, -d}), world({std::sin(a), std::cos(a)}),
                   world({std::cos(a), -std::sin(a)}));
        }
    // Side jaws: facings at 104 degrees, leaning in towards the pocket.
    const float b = (kSideJawAngle - 90.0f) * kDeg2Rad;
    for (int cy = 0; cy < 2; ++cy) {
        const float sy = cy ? 1.0f : -1.0f;
        const float noseY = cy ? kNoseTop : kNoseBottom;
        for (float sx : {-1.0f, 1.0f}) {
            // from the tip (centre -/+ h) outwards, leaning towards the centre of the pocket
            Vec2 dir{-sx * std::sin(b), sy * std::cos(b)};
            Vec2 inward{sx * std::cos(b), sy * std::sin(b)};
            facing(engine, "Jaw" + std::to_string(++n), {kCenterX + sx * h, noseY}, dir, inward);
        }
    }
}

void buildPockets(Engine& engine, TableObjects& out) {
    for (const Pocket& p : kPockets) {
        GameObject& o = engine.createObject("Pocket" + std::to_string(p.number));
        o.setTag(potTag(p.number));
        o.setLayer(kLayerPockets);
        o.transform().setPosition(p.hole);
        auto& trigger = o.addComponent<SphereCollider>();
        trigger.setRadius(triggerRadius(p));
        trigger.setIsTrigger(true);
        out.pockets[std::size_t(p.number - 1)] = &o;
    }
}

void buildTray(Engine& engine) {
    // The lane slopes down towards -y: deeper (larger z) at its lower end.
    const Quat slope = Quat::angleAxis(-kTraySlopeDegrees, {1, 0, 0});
    const float length = kTrayTopY - kTrayBottomY;
    const float midY = (kTrayTopY + kTrayBottomY) / 2;
    const float floorThickness = 0.2f;
    // The floor carries a ball's centre at the entry height where the ball appears.
    const float surfaceAtMid = kTrayEntry.z + kBallRadius + (kTrayEntry.y - midY) * std::tan(kTraySlopeDegrees * kDeg2Rad);
    const Vec3 down = slope * Vec3{0, 0, 1};
    const Vec3 floorCentre = Vec3{kTrayEntry.x, midY, surfaceAtMid} + down * (floorThickness / 2);
    staticBox(engine, "TrayFloor", floorCentre, {2 * kTrayHalfWidth + 0.2f, length + 0.4f, floorThickness}, slope, kLayerTray,
              kTrayMaterial, "tray");
    const float wall = 0.1f, wallDepth = 1.4f, wallZ = kTrayEntry.z + 0.2f;
    for (float sx : {-1.0f, 1.0f})
        staticBox(engine, "TrayWall", {kTrayEntry.x + sx * (kTrayHalfWidth + wall / 2), midY, wallZ}, {wall, length + 0.4f, wallDepth},
                  Quat::identity(), kLayerTray, kTrayMaterial, "tray");
    staticBox(engine, "TrayEnd", {kTrayEntry.x, kTrayBottomY - wall / 2, wallZ}, {2 * kTrayHalfWidth + 0.2f, wall, wallDepth},
              Quat::identity(), kLayerTray, kTrayMaterial, "tray");
    staticBox(engine, "TrayTop", {kTrayEntry.x, kTrayTopY + wall / 2, wallZ}, {2 * kTrayHalfWidth + 0.2f, wall, wallDepth},
              Quat::identity(), kLayerTray, kTrayMaterial, "tray");
}

}  // namespace eb::game::table_parts
