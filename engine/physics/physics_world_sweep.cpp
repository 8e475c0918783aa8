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

#include "engine/physics/physics_world_impl.h"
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

bool fast(const BodyRecord& r, float dt) {
    if (!r.alive || !r.inWorld || !r.desc.continuous || r.desc.trigger || r.desc.type != BodyType::Dynamic) return false;
    return r.preVelocity.length() * dt > 0.01f * sweepRadius(r.desc.shape);
}

}  // namespace

void PhysicsWorld::Impl::placeAll() {
    placed.resize(bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const BodyRecord& r = bodies[i];
        Placement& p = placed[i];
        p.solid = r.alive && r.inWorld && !r.desc.trigger;
        if (!p.solid) continue;
        const btTransform& t = r.body->getWorldTransform();
        const Shape& s = r.desc.shape;
        p.centre = vec(t.getOrigin());
        bool needRotation = s.type == ShapeType::Box || !(s.offset == Vec3{});
        if (needRotation) {
            btQuaternion q = t.getRotation();
            p.rotation = {q.x(), q.y(), q.z(), q.w()};
            p.centre += p.rotation * s.offset;
        } else {
            p.rotation = {};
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
        p.lo = p.centre - half;
        p.hi = p.centre + half;
    }
}

void PhysicsWorld::Impl::sweepFastBodies(float dt) {
    bool any = false;
    for (auto& r : bodies) {
        r.advanced = 0;
        r.sweptInto = 0xFFFFFFFFu;
        any = any || (fast(r, dt) && awake(r));
    }
    if (!any) return;
    placeAll();
    for (std::uint32_t i = 0; i < bodies.size(); ++i) {
        BodyRecord& r = bodies[i];
        if (!fast(r, dt) || !awake(r)) continue;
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
        for (std::uint32_t j = 0; j < bodies.size(); ++j) {
            const Placement& p = placed[j];
            if (j == i || !p.solid) continue;
            if (p.lo.x > hi.x || p.hi.x < lo.x || p.lo.y > hi.y || p.hi.y < lo.y || p.lo.z > hi.z || p.hi.z < lo.z)
                continue;
            if (!canPair(i, j)) continue;
            const Shape& s = bodies[j].desc.shape;
            geom::Sweep hit = s.type == ShapeType::Sphere
                                  ? geom::sweepSphere(origin, dir, size, best, p.centre, s.radius)
                                  : geom::sweepBox(origin, dir, size, best, p.centre, p.rotation, s.halfExtents);
            if (hit.kind == geom::Sweep::Kind::Hit && hit.distance < best) {
                best = hit.distance;
                hitIndex = j;
            }
        }
        if (hitIndex == 0xFFFFFFFFu) continue;
        float advance = std::min(best + settings.contactSlop, travel);
        shift(*r.body, dir * advance);
        world->updateSingleAabb(r.body);
        placed[i].centre += dir * advance;
        placed[i].lo += dir * advance;
        placed[i].hi += dir * advance;
        r.advanced = advance / speed;
        r.sweptInto = hitIndex;
    }
}

void PhysicsWorld::Impl::settleSwept() {
    for (auto& r : bodies) {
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
