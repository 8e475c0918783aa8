// PhysicsWorld: properties, pose, velocities, impulses and sleep of one body.
#include <btBulletDynamicsCommon.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_world_bullet.h"

namespace eb::physics {
namespace {

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

bool usable(Vec3 v, const char* what) {
    if (v.isFinite()) return true;
    spdlog::error("physics: ignored a non-finite {}", what);
    return false;
}

}  // namespace

#define EB_BODY_OR_RETURN(...)          \
    BodyRecord* r = impl_->get(id);     \
    if (!r) return __VA_ARGS__;
#define EB_CBODY_OR_RETURN(...)           \
    const BodyRecord* r = impl_->get(id); \
    if (!r) return __VA_ARGS__;

void PhysicsWorld::setMass(BodyId id, float m) {
    EB_BODY_OR_RETURN()
    if (!(std::isfinite(m) && m > 0)) return;
    r->desc.mass = m;
    impl_->applyFlags(*r);
}
float PhysicsWorld::mass(BodyId id) const { EB_CBODY_OR_RETURN(0.0f) return r->desc.mass; }

void PhysicsWorld::setMaterial(BodyId id, const Material& m) {
    EB_BODY_OR_RETURN()
    r->desc.material = {std::max(0.0f, m.friction), std::max(0.0f, m.restitution)};
    r->body->setFriction(r->desc.material.friction);
    r->body->setRestitution(r->desc.material.restitution);
}
Material PhysicsWorld::material(BodyId id) const { EB_CBODY_OR_RETURN(Material{}) return r->desc.material; }

void PhysicsWorld::setTrigger(BodyId id, bool trigger) {
    EB_BODY_OR_RETURN()
    if (r->desc.trigger == trigger) return;
    r->desc.trigger = trigger;
    impl_->applyFlags(*r);
    impl_->forgetPairs(id.index);
    impl_->reinsert(*r);
}
bool PhysicsWorld::isTrigger(BodyId id) const { EB_CBODY_OR_RETURN(false) return r->desc.trigger; }

void PhysicsWorld::setLayer(BodyId id, int layer) {
    EB_BODY_OR_RETURN()
    if (layer < 0 || layer > 31) {
        spdlog::error("physics: layer {} out of range", layer);
        return;
    }
    if (r->desc.layer == layer) return;
    r->desc.layer = layer;
    impl_->reinsert(*r);
}
int PhysicsWorld::layer(BodyId id) const { EB_CBODY_OR_RETURN(0) return r->desc.layer; }

void PhysicsWorld::setConstraints(BodyId id, unsigned bits) {
    EB_BODY_OR_RETURN()
    r->desc.constraints = bits;
    impl_->applyFlags(*r);
    // Frozen axes lose their velocity at once.
    r->body->setLinearVelocity(r->body->getLinearVelocity() * r->body->getLinearFactor());
    r->body->setAngularVelocity(r->body->getAngularVelocity() * r->body->getAngularFactor());
}
unsigned PhysicsWorld::constraints(BodyId id) const { EB_CBODY_OR_RETURN(0u) return r->desc.constraints; }

void PhysicsWorld::setMaxAngularVelocity(BodyId id, float w) {
    EB_BODY_OR_RETURN()
    if (std::isfinite(w) && w >= 0) r->desc.maxAngularVelocity = w;
}
float PhysicsWorld::maxAngularVelocity(BodyId id) const { EB_CBODY_OR_RETURN(0.0f) return r->desc.maxAngularVelocity; }

void PhysicsWorld::setDamping(BodyId id, float linear, float angular) {
    EB_BODY_OR_RETURN()
    if (std::isfinite(linear) && linear >= 0) r->desc.linearDamping = linear;
    if (std::isfinite(angular) && angular >= 0) r->desc.angularDamping = angular;
}

void PhysicsWorld::setSleepThreshold(BodyId id, float e) {
    EB_BODY_OR_RETURN()
    if (std::isfinite(e) && e >= 0) r->desc.sleepThreshold = e;
}
float PhysicsWorld::sleepThreshold(BodyId id) const { EB_CBODY_OR_RETURN(0.0f) return r->desc.sleepThreshold; }

void PhysicsWorld::setOnCloth(BodyId id, bool c) { EB_BODY_OR_RETURN() r->desc.onCloth = c; }
bool PhysicsWorld::onCloth(BodyId id) const { EB_CBODY_OR_RETURN(false) return r->desc.onCloth; }

void PhysicsWorld::setContinuous(BodyId id, bool c) {
    EB_BODY_OR_RETURN()
    r->desc.continuous = c;
    impl_->applyFlags(*r);
}
bool PhysicsWorld::continuous(BodyId id) const { EB_CBODY_OR_RETURN(false) return r->desc.continuous; }

void PhysicsWorld::setUserData(BodyId id, std::uint64_t data) { EB_BODY_OR_RETURN() r->desc.userData = data; }
std::uint64_t PhysicsWorld::userData(BodyId id) const { EB_CBODY_OR_RETURN(0u) return r->desc.userData; }

// ---------------------------------------------------------------- pose

Vec3 PhysicsWorld::position(BodyId id) const { EB_CBODY_OR_RETURN(Vec3{}) return vec(r->body->getWorldTransform().getOrigin()); }
Quat PhysicsWorld::rotation(BodyId id) const {
    EB_CBODY_OR_RETURN(Quat{})
    btQuaternion q = r->body->getWorldTransform().getRotation();
    return {q.x(), q.y(), q.z(), q.w()};
}

void PhysicsWorld::setPosition(BodyId id, Vec3 p) {
    EB_BODY_OR_RETURN()
    if (!usable(p, "position")) return;
    btTransform t = r->body->getWorldTransform();
    t.setOrigin(bt(p));
    r->body->setWorldTransform(t);
    r->body->setInterpolationWorldTransform(t);
    r->kinematicTarget = false;
    impl_->moved = true;
    if (r->inWorld) impl_->world->updateSingleAabb(r->body);
    if (r->desc.type == BodyType::Dynamic) impl_->setAwake(*r, true);
}

void PhysicsWorld::setRotation(BodyId id, Quat q) {
    EB_BODY_OR_RETURN()
    float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(n > 1e-6f) || !std::isfinite(n)) return;
    btTransform t = r->body->getWorldTransform();
    t.setRotation(btQuaternion(q.x / n, q.y / n, q.z / n, q.w / n));
    r->body->setWorldTransform(t);
    r->body->setInterpolationWorldTransform(t);
    r->body->updateInertiaTensor();
    impl_->moved = true;
    if (r->inWorld) impl_->world->updateSingleAabb(r->body);
    if (r->desc.type == BodyType::Dynamic) impl_->setAwake(*r, true);
}

void PhysicsWorld::movePosition(BodyId id, Vec3 p) {
    EB_BODY_OR_RETURN()
    if (!usable(p, "position")) return;
    if (r->desc.type != BodyType::Kinematic) {
        setPosition(id, p);
        return;
    }
    r->kinematicTarget = true;
    r->targetPosition = p;
}

// ---------------------------------------------------------------- velocities

Vec3 PhysicsWorld::linearVelocity(BodyId id) const { EB_CBODY_OR_RETURN(Vec3{}) return vec(r->body->getLinearVelocity()); }
Vec3 PhysicsWorld::angularVelocity(BodyId id) const { EB_CBODY_OR_RETURN(Vec3{}) return vec(r->body->getAngularVelocity()); }

void PhysicsWorld::setLinearVelocity(BodyId id, Vec3 v) {
    EB_BODY_OR_RETURN()
    if (r->desc.type != BodyType::Dynamic || !usable(v, "velocity")) return;
    btVector3 masked = bt(v) * r->body->getLinearFactor();
    r->body->setLinearVelocity(masked);
    if (!masked.fuzzyZero()) impl_->setAwake(*r, true);
}

void PhysicsWorld::setAngularVelocity(BodyId id, Vec3 w) {
    EB_BODY_OR_RETURN()
    if (r->desc.type != BodyType::Dynamic || !usable(w, "angular velocity")) return;
    btVector3 masked = bt(w) * r->body->getAngularFactor();
    r->body->setAngularVelocity(masked);
    if (!masked.fuzzyZero()) impl_->setAwake(*r, true);
}

void PhysicsWorld::applyImpulse(BodyId id, Vec3 impulse, Vec3 worldPoint) {
    EB_BODY_OR_RETURN()
    if (r->desc.type != BodyType::Dynamic || !usable(impulse, "impulse") || !usable(worldPoint, "point")) return;
    impl_->setAwake(*r, true);
    btVector3 j = bt(impulse);
    btVector3 arm = bt(worldPoint) - r->body->getWorldTransform().getOrigin();
    r->body->applyCentralImpulse(j);
    r->body->applyTorqueImpulse(arm.cross(j));
}

void PhysicsWorld::applyCentralImpulse(BodyId id, Vec3 impulse) {
    EB_BODY_OR_RETURN()
    if (r->desc.type != BodyType::Dynamic || !usable(impulse, "impulse")) return;
    impl_->setAwake(*r, true);
    r->body->applyCentralImpulse(bt(impulse));
}

void PhysicsWorld::applyTorqueImpulse(BodyId id, Vec3 angularImpulse) {
    EB_BODY_OR_RETURN()
    if (r->desc.type != BodyType::Dynamic || !usable(angularImpulse, "torque impulse")) return;
    impl_->setAwake(*r, true);
    r->body->applyTorqueImpulse(bt(angularImpulse));
}

void PhysicsWorld::addForce(BodyId id, Vec3 f) {
    EB_BODY_OR_RETURN()
    if (r->desc.type != BodyType::Dynamic || !usable(f, "force")) return;
    impl_->setAwake(*r, true);
    r->body->applyCentralForce(bt(f));
}

void PhysicsWorld::addForceAtPoint(BodyId id, Vec3 f, Vec3 worldPoint) {
    EB_BODY_OR_RETURN()
    if (r->desc.type != BodyType::Dynamic || !usable(f, "force") || !usable(worldPoint, "point")) return;
    impl_->setAwake(*r, true);
    btVector3 arm = bt(worldPoint) - r->body->getWorldTransform().getOrigin();
    r->body->applyCentralForce(bt(f));
    r->body->applyTorque(arm.cross(bt(f)));
}

void PhysicsWorld::addTorque(BodyId id, Vec3 t) {
    EB_BODY_OR_RETURN()
    if (r->desc.type != BodyType::Dynamic || !usable(t, "torque")) return;
    impl_->setAwake(*r, true);
    r->body->applyTorque(bt(t));
}

// ---------------------------------------------------------------- sleep

bool PhysicsWorld::isSleeping(BodyId id) const {
    EB_CBODY_OR_RETURN(false)
    return r->desc.type == BodyType::Dynamic && r->body->getActivationState() == ISLAND_SLEEPING;
}
bool PhysicsWorld::wasPushed(BodyId id) const {
    EB_CBODY_OR_RETURN(false)
    return r->pushed;
}
bool PhysicsWorld::syncState(BodyId id, bool poseAnyway, bool& moving, Vec3& position, Quat& rotation) const {
    const BodyRecord* r = impl_->get(id);
    if (!r || !r->enabled || r->desc.type == BodyType::Static) return false;
    moving = r->desc.type == BodyType::Kinematic || r->body->getActivationState() != ISLAND_SLEEPING || r->steppedAwake;
    if (moving || poseAnyway) {
        const btTransform& t = r->body->getWorldTransform();
        position = vec(t.getOrigin());
        btQuaternion q = t.getRotation();
        rotation = {q.x(), q.y(), q.z(), q.w()};
    }
    return true;
}
int PhysicsWorld::enabledLayer(BodyId id) const {
    const BodyRecord* r = impl_->get(id);
    return r && r->enabled ? r->desc.layer : -1;
}
void PhysicsWorld::sleep(BodyId id) { EB_BODY_OR_RETURN() impl_->setAwake(*r, false); }
void PhysicsWorld::wakeUp(BodyId id) { EB_BODY_OR_RETURN() impl_->setAwake(*r, true); }

std::size_t PhysicsWorld::awakeCount() const {
    std::size_t n = 0;
    for (const auto& r : impl_->bodies)
        if (r.alive && r.desc.type == BodyType::Dynamic && impl_->awake(r)) ++n;
    return n;
}

#undef EB_BODY_OR_RETURN
#undef EB_CBODY_OR_RETURN

}  // namespace eb::physics
