// The members of Collider, SphereCollider, BoxCollider and Rigidbody
// (platform/engine.h): each setter keeps the field and updates the body.
#include <cmath>

#include "engine/physics/physics_system.h"

namespace eb {
namespace {

using physics::BodyType;
using physics::ColliderState;

ColliderState* stateOf(const Collider& c) { return static_cast<ColliderState*>(c.physicsHandle); }
ColliderState* stateOf(const Rigidbody& r) { return static_cast<ColliderState*>(r.physicsHandle); }

bool finiteNonNegative(float v) { return std::isfinite(v) && v >= 0; }

}  // namespace

// ---------------------------------------------------------------- colliders

Collider::~Collider() {
    if (ColliderState* s = stateOf(*this)) s->system->forget(*this, false);
}

void Collider::setIsTrigger(bool t) {
    if (isTrigger_ == t) return;
    isTrigger_ = t;
    if (ColliderState* s = stateOf(*this)) s->system->world().setTrigger(s->body, t);
}

void Collider::setMaterial(PhysicsMaterial m) {
    material_ = m;
    if (ColliderState* s = stateOf(*this)) s->system->world().setMaterial(s->body, {m.friction, m.bounciness});
}

void Collider::setCenter(Vec3 c) {
    if (!c.isFinite()) return;
    center_ = c;
    if (ColliderState* s = stateOf(*this)) s->system->refreshShape(*s);
}

// The rigid body on the collider's own object (the one that moves it).
Rigidbody* Collider::attachedRigidbody() const { return gameObject().getComponent<Rigidbody>(); }

void SphereCollider::setRadius(float r) {
    if (!(std::isfinite(r) && r > 0)) return;
    radius_ = r;
    if (ColliderState* s = stateOf(*this)) s->system->refreshShape(*s);
}

void BoxCollider::setSize(Vec3 v) {
    if (!v.isFinite()) return;
    size_ = v;
    if (ColliderState* s = stateOf(*this)) s->system->refreshShape(*s);
}

// ---------------------------------------------------------------- rigid body

Rigidbody::~Rigidbody() {
    if (ColliderState* s = stateOf(*this)) s->rigidbody = nullptr;
}

#define EB_WORLD(s) (s)->system->world()

void Rigidbody::setMass(float m) {
    if (!(std::isfinite(m) && m > 0)) return;
    mass_ = m;
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setMass(s->body, m);
}

void Rigidbody::setDrag(float d) {
    if (!finiteNonNegative(d)) return;
    drag_ = d;
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setDamping(s->body, drag_, angularDrag_);
}

void Rigidbody::setAngularDrag(float d) {
    if (!finiteNonNegative(d)) return;
    angularDrag_ = d;
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setDamping(s->body, drag_, angularDrag_);
}

void Rigidbody::setIsKinematic(bool k) {
    if (isKinematic_ == k) return;
    isKinematic_ = k;
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setType(s->body, k ? BodyType::Kinematic : BodyType::Dynamic);
}

void Rigidbody::setConstraints(unsigned c) {
    constraints_ = c;
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setConstraints(s->body, c);
}

void Rigidbody::setMaxAngularVelocity(float w) {
    if (!finiteNonNegative(w)) return;
    maxAngularVelocity_ = w;
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setMaxAngularVelocity(s->body, w);
}

void Rigidbody::setSleepThreshold(float t) {
    if (!finiteNonNegative(t)) return;
    sleepThreshold_ = t;
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setSleepThreshold(s->body, t);
}

void Rigidbody::setCollisionDetection(CollisionDetection c) {
    ccd_ = c;
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setContinuous(s->body, c == CollisionDetection::Continuous);
}

void Rigidbody::setOnCloth(bool c) {
    onCloth_ = c;
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setOnCloth(s->body, c);
}

Vec3 Rigidbody::velocity() const {
    ColliderState* s = stateOf(*this);
    return s ? EB_WORLD(s).linearVelocity(s->body) : Vec3{};
}
void Rigidbody::setVelocity(Vec3 v) {
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setLinearVelocity(s->body, v);
}
Vec3 Rigidbody::angularVelocity() const {
    ColliderState* s = stateOf(*this);
    return s ? EB_WORLD(s).angularVelocity(s->body) : Vec3{};
}
void Rigidbody::setAngularVelocity(Vec3 w) {
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).setAngularVelocity(s->body, w);
}

Vec3 Rigidbody::position() const {
    ColliderState* s = stateOf(*this);
    return s ? EB_WORLD(s).position(s->body) : transform().position();
}

void Rigidbody::movePosition(Vec3 p) {
    ColliderState* s = stateOf(*this);
    if (!s) {
        transform().setPosition(p);
        return;
    }
    EB_WORLD(s).movePosition(s->body, p);
    if (EB_WORLD(s).type(s->body) != BodyType::Kinematic) {
        // Teleported: the transform follows at once.
        transform().setPosition(EB_WORLD(s).position(s->body));
        s->version = transform().version();
    }
}

void Rigidbody::addForce(Vec3 f, ForceMode mode) {
    ColliderState* s = stateOf(*this);
    if (!s) return;
    auto& w = EB_WORLD(s);
    switch (mode) {
    case ForceMode::Force: w.addForce(s->body, f); break;
    case ForceMode::Acceleration: w.addForce(s->body, f * mass_); break;
    case ForceMode::Impulse: w.applyCentralImpulse(s->body, f); break;
    case ForceMode::VelocityChange: w.applyCentralImpulse(s->body, f * mass_); break;
    }
}

void Rigidbody::addForceAtPosition(Vec3 f, Vec3 worldPoint, ForceMode mode) {
    ColliderState* s = stateOf(*this);
    if (!s) return;
    auto& w = EB_WORLD(s);
    switch (mode) {
    case ForceMode::Force: w.addForceAtPoint(s->body, f, worldPoint); break;
    case ForceMode::Acceleration: w.addForceAtPoint(s->body, f * mass_, worldPoint); break;
    case ForceMode::Impulse: w.applyImpulse(s->body, f, worldPoint); break;
    case ForceMode::VelocityChange: w.applyImpulse(s->body, f * mass_, worldPoint); break;
    }
}

void Rigidbody::addTorque(Vec3 t, ForceMode mode) {
    ColliderState* s = stateOf(*this);
    if (!s || !t.isFinite()) return;
    auto& w = EB_WORLD(s);
    switch (mode) {
    case ForceMode::Force: w.addTorque(s->body, t); break;
    case ForceMode::Impulse: w.applyTorqueImpulse(s->body, t); break;
    // Changes of spin regardless of the inertia.
    case ForceMode::VelocityChange: w.setAngularVelocity(s->body, w.angularVelocity(s->body) + t); break;
    case ForceMode::Acceleration:
        w.setAngularVelocity(s->body, w.angularVelocity(s->body) + t * Time::fixedDeltaTime());
        break;
    }
}

bool Rigidbody::isSleeping() const {
    ColliderState* s = stateOf(*this);
    return s && EB_WORLD(s).isSleeping(s->body);
}
bool Rigidbody::wasPushed() const {
    ColliderState* s = stateOf(*this);
    return s && EB_WORLD(s).wasPushed(s->body);
}
void Rigidbody::sleep() {
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).sleep(s->body);
}
void Rigidbody::wakeUp() {
    if (ColliderState* s = stateOf(*this)) EB_WORLD(s).wakeUp(s->body);
}

#undef EB_WORLD

}  // namespace eb
