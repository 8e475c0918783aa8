// PhysicsWorld queries: exact sphere casts, ray casts and sphere overlaps.
// A table holds a few dozen bodies, so the queries test every enabled body
// (a bounding-sphere check first) in creation order: no broadphase state to
// keep fresh, and ties go to the body created first.
#include <btBulletDynamicsCommon.h>

#include <cmath>

#include "engine/physics/physics_world_bullet.h"
#include "engine/physics/shape_casts.h"

namespace eb::physics {
namespace {

Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

struct Placed {
    Vec3 centre;   // of the shape, world
    float bound;   // bounding-sphere radius
};

Quat rotationOf(const BodyRecord& r) {
    btQuaternion q = r.body->getWorldTransform().getRotation();
    return {q.x(), q.y(), q.z(), q.w()};
}

// The rotation is only worked out for a shape off the body's centre; a box
// takes it from rotationOf once its bounding sphere is reached.
Placed place(const BodyRecord& r) {
    const btTransform& t = r.body->getWorldTransform();
    Vec3 centre = vec(t.getOrigin());
    if (!(r.desc.shape.offset == Vec3{})) centre += rotationOf(r) * r.desc.shape.offset;
    float bound = r.desc.shape.type == ShapeType::Sphere ? r.desc.shape.radius : r.desc.shape.halfExtents.length();
    return {centre, bound};
}

bool eligible(const BodyRecord& r, std::uint32_t mask, bool hitTriggers) {
    return r.alive && r.enabled && r.inWorld && ((mask >> r.desc.layer) & 1u) && (hitTriggers || !r.desc.trigger);
}

// Distance from c to the segment o + t·d, t in [0, len].
float segmentDistance(Vec3 o, Vec3 d, float len, Vec3 c) {
    float t = Vec3::dot(c - o, d);
    t = t < 0 ? 0 : (t > len ? len : t);
    return (o + d * t - c).length();
}

}  // namespace

std::optional<Hit> PhysicsWorld::sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                                            std::uint32_t layerMask, bool hitTriggers) const {
    if (!origin.isFinite() || !direction.isFinite() || !std::isfinite(radius) || radius < 0 || !(maxDistance >= 0))
        return std::nullopt;
    Vec3 dir = direction.normalized();
    if (dir == Vec3{}) return std::nullopt;
    if (!std::isfinite(maxDistance)) maxDistance = 1e30f;
    std::optional<Hit> best;
    for (std::uint32_t i = 0; i < impl_->bodies.size(); ++i) {
        const BodyRecord& r = impl_->bodies[i];
        if (!eligible(r, layerMask, hitTriggers)) continue;
        Placed p = place(r);
        float reach = best ? best->distance : maxDistance;
        if (segmentDistance(origin, dir, reach, p.centre) > p.bound + radius) continue;
        geom::Sweep s = r.desc.shape.type == ShapeType::Sphere
                            ? geom::sweepSphere(origin, dir, radius, reach, p.centre, r.desc.shape.radius)
                            : geom::sweepBox(origin, dir, radius, reach, p.centre, rotationOf(r), r.desc.shape.halfExtents);
        if (s.kind != geom::Sweep::Kind::Hit) continue;
        if (best && !(s.distance < best->distance)) continue;
        best = Hit{impl_->idOf(i), s.point, s.normal, s.distance};
    }
    return best;
}

std::optional<Hit> PhysicsWorld::raycast(Vec3 origin, Vec3 direction, float maxDistance, std::uint32_t layerMask,
                                         bool hitTriggers) const {
    return sphereCast(origin, 0, direction, maxDistance, layerMask, hitTriggers);
}

std::vector<BodyId> PhysicsWorld::overlapSphere(Vec3 centre, float radius, std::uint32_t layerMask,
                                                bool hitTriggers) const {
    std::vector<BodyId> out;
    if (!centre.isFinite() || !std::isfinite(radius) || radius < 0) return out;
    for (std::uint32_t i = 0; i < impl_->bodies.size(); ++i) {
        const BodyRecord& r = impl_->bodies[i];
        if (!eligible(r, layerMask, hitTriggers)) continue;
        Placed p = place(r);
        float d = r.desc.shape.type == ShapeType::Sphere
                      ? (centre - p.centre).length() - r.desc.shape.radius
                      : geom::distanceToBox(centre, p.centre, rotationOf(r), r.desc.shape.halfExtents);
        if (d < radius) out.push_back(impl_->idOf(i));
    }
    return out;
}

}  // namespace eb::physics
