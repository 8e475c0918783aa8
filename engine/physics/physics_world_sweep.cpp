// Swept collision for bodies marked continuous.
//
// Before Bullet's step, a fast body whose path in this step reaches another
// body is advanced to the point of first touch (a hair into it), so Bullet
// solves an ordinary touching contact with the full restitution, at exactly
// the contact geometry (the cut angle is that of the first touch, however
// fast the ball). After the step the time gained is given back: the body
// moves back along its new velocity by the seconds it was advanced, and so
// does the body it reached, which gives the positions of an exact impact
// inside the step.
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_world_bullet.h"
#include "engine/physics/cushion_model.h"
#include "engine/physics/shape_casts.h"

namespace eb::physics {
namespace {

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

float sweepRadius(const Shape& s) {
    return s.type == ShapeType::Sphere ? s.radius : std::min({s.halfExtents.x, s.halfExtents.y, s.halfExtents.z});
}

void shift(btRigidBody& b, Vec3 delta) {
    btTransform t = b.getWorldTransform();
    t.setOrigin(t.getOrigin() + bt(delta));
    b.setWorldTransform(t);
    b.setInterpolationWorldTransform(t);
}

// Every moving body marked continuous is swept, however slow: a contact is
// then always met at its exact place and time, and bounces the same whatever
// the phase of the step it falls in.
bool fast(const BodyRecord& r, float dt) {
    if (!r.alive || !r.inWorld || !r.desc.continuous || r.desc.trigger || r.desc.type != BodyType::Dynamic) return false;
    return r.preVelocity.length() * dt > 1e-6f * sweepRadius(r.desc.shape);
}

}  // namespace

void PhysicsWorld::Impl::placeAll() {
    const bool full = !placementsFresh || placed.size() != bodies.size();
    if (full) {
        placed.resize(bodies.size());
        solid.clear();
        movingSolids.clear();
    }
    auto place = [&](std::size_t i) {
        BodyRecord& r = bodies[i];
        Placement& p = placed[i];
        r.placementStale = false;
        const btTransform& t = r.body->getWorldTransform();
        const Shape& s = r.desc.shape;
        p.centre = vec(t.getOrigin());
        // A box's rotation is only needed by a sweep that reaches its bounds.
        if (!(s.offset == Vec3{})) {
            btQuaternion q = t.getRotation();
            p.rotation = {q.x(), q.y(), q.z(), q.w()};
            p.rotated = true;
            p.centre += p.rotation * s.offset;
        } else {
            p.rotation = {};
            p.rotated = s.type != ShapeType::Box;
        }
        Vec3 half;
        if (s.type == ShapeType::Sphere) {
            half = {s.radius, s.radius, s.radius};
        } else {
            const btMatrix3x3& m = t.getBasis();
            for (int k = 0; k < 3; ++k) {
                float e = std::fabs(m[k][0]) * s.halfExtents.x + std::fabs(m[k][1]) * s.halfExtents.y +
                          std::fabs(m[k][2]) * s.halfExtents.z;
                (k == 0 ? half.x : k == 1 ? half.y : half.z) = e;
            }
        }
        if (full) {
            p.slot = std::uint32_t(solid.size());
            solid.push_back({p.centre - half, p.centre + half, std::uint32_t(i)});
        } else {
            solid[p.slot] = {p.centre - half, p.centre + half, std::uint32_t(i)};
        }
    };
    if (full) {
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            const BodyRecord& r = bodies[i];
            placed[i].solid = r.alive && r.inWorld && !r.desc.trigger;
            if (!placed[i].solid) continue;
            if (r.desc.type != BodyType::Static) movingSolids.push_back(std::uint32_t(i));
            place(i);
        }
        buildGrid();
    } else {
        // Static placements are unchanged since the last full pass.
        for (std::uint32_t i : movingSolids) {
            const BodyRecord& r = bodies[i];
            if (!r.placementStale && !awake(r)) continue;   // resting where it was placed
            place(i);
        }
    }
    placementsFresh = true;
}

namespace {

// The cell of a coordinate, clamped to the grid; a bound that is not a
// number covers every cell, as it passes every bounds test.
int cellBelow(float v, float v0, float scale) {
    const float f = (v - v0) * scale;
    if (!(f >= 0)) return 0;
    return f < float(PhysicsWorld::Impl::kGridCells) ? int(f) : PhysicsWorld::Impl::kGridCells - 1;
}
int cellAbove(float v, float v0, float scale) {
    const float f = (v - v0) * scale;
    if (!(f < float(PhysicsWorld::Impl::kGridCells))) return f < 0 ? 0 : PhysicsWorld::Impl::kGridCells - 1;
    return f >= 0 ? int(f) : 0;
}

}  // namespace

void PhysicsWorld::Impl::buildGrid() {
    SweepGrid& g = grid;
    g.words = (solid.size() + 63) / 64;
    g.cells.assign(std::size_t(kGridCells * kGridCells) * g.words, 0);
    g.others.assign(g.words, 0);
    g.visit.assign(g.words, 0);
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool any = false;
    for (const SolidBounds& sb : solid) {
        if (bodies[sb.index].desc.type != BodyType::Static) continue;
        if (!(std::isfinite(sb.lo.x) && std::isfinite(sb.hi.x) && std::isfinite(sb.lo.y) && std::isfinite(sb.hi.y))) continue;
        x0 = any ? std::min(x0, sb.lo.x) : sb.lo.x;
        x1 = any ? std::max(x1, sb.hi.x) : sb.hi.x;
        y0 = any ? std::min(y0, sb.lo.y) : sb.lo.y;
        y1 = any ? std::max(y1, sb.hi.y) : sb.hi.y;
        any = true;
    }
    g.x0 = x0;
    g.y0 = y0;
    g.scaleX = x1 > x0 ? float(kGridCells) / (x1 - x0) : 0;
    g.scaleY = y1 > y0 ? float(kGridCells) / (y1 - y0) : 0;
    for (std::size_t slot = 0; slot < solid.size(); ++slot) {
        const SolidBounds& sb = solid[slot];
        const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
        const std::size_t word = slot / 64;
        if (bodies[sb.index].desc.type != BodyType::Static) {
            g.others[word] |= bit;
            continue;
        }
        const int cx0 = cellBelow(sb.lo.x, g.x0, g.scaleX), cx1 = cellAbove(sb.hi.x, g.x0, g.scaleX);
        const int cy0 = cellBelow(sb.lo.y, g.y0, g.scaleY), cy1 = cellAbove(sb.hi.y, g.y0, g.scaleY);
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) g.cells[std::size_t(cy * kGridCells + cx) * g.words + word] |= bit;
    }
}

void PhysicsWorld::Impl::sweepFastBodies(float dt) {
    // Only the bodies swept in the last step were advanced.
    for (std::uint32_t i : fastBodies) {
        if (i >= bodies.size()) continue;
        bodies[i].advanced = 0;
        bodies[i].sweptInto = 0xFFFFFFFFu;
    }
    fastBodies.clear();
    for (std::uint32_t i : movable) {
        BodyRecord& r = bodies[i];
        r.advanced = 0;
        r.sweptInto = 0xFFFFFFFFu;
        if (fast(r, dt) && awake(r)) fastBodies.push_back(i);
    }
    if (fastBodies.empty()) return;
    placeAll();
    SweepGrid& g = grid;
    for (std::uint32_t i : fastBodies) {
        BodyRecord& r = bodies[i];
        Vec3 v = r.preVelocity;
        float speed = v.length();
        float travel = speed * dt;
        float size = sweepRadius(r.desc.shape);
        Vec3 dir = v / speed;
        Vec3 origin = placed[i].centre;
        Vec3 end = origin + dir * travel;
        Vec3 lo{std::min(origin.x, end.x) - size, std::min(origin.y, end.y) - size, std::min(origin.z, end.z) - size};
        Vec3 hi{std::max(origin.x, end.x) + size, std::max(origin.y, end.y) + size, std::max(origin.z, end.z) + size};
        float best = travel;
        std::uint32_t hitIndex = 0xFFFFFFFFu;
        Vec3 hitNormal;
        // The slots to test: the solids that are not static, and the static
        // ones in the cells that the sweep's bounds cover.
        std::copy(g.others.begin(), g.others.end(), g.visit.begin());
        const int cx0 = cellBelow(lo.x, g.x0, g.scaleX), cx1 = cellAbove(hi.x, g.x0, g.scaleX);
        const int cy0 = cellBelow(lo.y, g.y0, g.scaleY), cy1 = cellAbove(hi.y, g.y0, g.scaleY);
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) {
                const std::uint64_t* cell = &g.cells[std::size_t(cy * kGridCells + cx) * g.words];
                for (std::size_t w = 0; w < g.words; ++w) g.visit[w] |= cell[w];
            }
        for (std::size_t w = 0; w < g.words; ++w) {
            for (std::uint64_t bits = g.visit[w]; bits; bits &= bits - 1) {
                const SolidBounds& sb = solid[w * 64 + std::size_t(__builtin_ctzll(bits))];
                if ((sb.lo.x > hi.x) | (sb.hi.x < lo.x)) continue;
                const std::uint32_t j = sb.index;
                const bool apart = (sb.lo.y > hi.y) | (sb.hi.y < lo.y) | (sb.lo.z > hi.z) | (sb.hi.z < lo.z) | (j == i);
                if (apart) continue;
                if (!canPair(i, j)) continue;
                Placement& p = placed[j];
                const Shape& s = bodies[j].desc.shape;
                if (!p.rotated) {
                    btQuaternion q = bodies[j].body->getWorldTransform().getRotation();
                    p.rotation = {q.x(), q.y(), q.z(), q.w()};
                    p.rotated = true;
                }
                geom::Sweep hit = s.type == ShapeType::Sphere
                                      ? geom::sweepSphere(origin, dir, size, best, p.centre, s.radius)
                                      : geom::sweepBox(origin, dir, size, best, p.centre, p.rotation, s.halfExtents);
                if (hit.kind == geom::Sweep::Kind::Hit && hit.distance < best) {
                    best = hit.distance;
                    hitIndex = j;
                    hitNormal = hit.normal;
                }
            }
        }
        if (hitIndex == 0xFFFFFFFFu) continue;
        if (strikesCushion(r, bodies[hitIndex], hitNormal)) resolveCushion(r, hitNormal, best / travel, dt);
        float advance = std::min(best + settings.contactSlop, travel);
        shift(*r.body, dir * advance);
        world->updateSingleAabb(r.body);
        placed[i].centre += dir * advance;
        solid[placed[i].slot].lo += dir * advance;
        solid[placed[i].slot].hi += dir * advance;
        r.advanced = advance / speed;
        r.sweptInto = hitIndex;
    }
}

// A ball on the cloth reaching a static box (a cushion or a jaw) at some
// speed: the cushion model resolves the impact, not the contact solver.
bool PhysicsWorld::Impl::strikesCushion(const BodyRecord& ball, const BodyRecord& target, Vec3 normal) const {
    if (!settings.cushion.enabled || !isOnCloth(ball.desc)) return false;
    if (target.desc.type != BodyType::Static || target.desc.shape.type != ShapeType::Box) return false;
    Vec3 into{-normal.x, -normal.y, 0};
    float l = into.length();
    if (l < 0.5f) return false;   // a box's top or bottom face
    return Vec3::dot(ball.preVelocity, into / l) > settings.restitutionThreshold;
}

// The impact happens `share` of the way through the step: the cloth acts on
// the ball before it for that part of the step and after it for the rest.
void PhysicsWorld::Impl::resolveCushion(BodyRecord& r, Vec3 normal, float share, float dt) {
    btRigidBody& b = *r.body;
    const btVector3 f = b.getAngularFactor();
    const Vec3 factor{f.x(), f.y(), f.z()};
    const float radius = r.desc.shape.radius;
    Vec3 v = r.clothVelocity, w = r.clothSpin;
    applyCloth(v, w, radius, settings.cloth, dt * share, factor);
    const Vec3 into = Vec3{-normal.x, -normal.y, 0}.normalized();
    const Vec3 up = settings.gravity.z >= 0 ? Vec3{0, 0, -1} : Vec3{0, 0, 1};
    applyCushion(v, w, r.desc.mass, radius, into, up, settings.cushion, settings.cloth.slidingFriction);
    w = {w.x * factor.x, w.y * factor.y, w.z * factor.z};
    applyCloth(v, w, radius, settings.cloth, dt * (1 - share), factor);
    b.setLinearVelocity(bt(v) * b.getLinearFactor());
    b.setAngularVelocity(bt(w));
}

void PhysicsWorld::Impl::settleSwept() {
    // Only the bodies swept in this step were advanced.
    for (std::uint32_t i : fastBodies) {
        BodyRecord& r = bodies[i];
        if (!r.alive || r.advanced <= 0 || !r.body) continue;
        float seconds = r.advanced;
        shift(*r.body, vec(r.body->getLinearVelocity()) * -seconds);
        if (r.sweptInto < bodies.size()) {
            BodyRecord& o = bodies[r.sweptInto];
            // The body reached started to move only at the touch.
            if (o.alive && o.body && o.desc.type == BodyType::Dynamic && o.advanced <= 0)
                shift(*o.body, (o.preVelocity - vec(o.body->getLinearVelocity())) * seconds);
        }
    }
}

}  // namespace eb::physics
