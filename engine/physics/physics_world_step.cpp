// PhysicsWorld::step: the cloth and damping before Bullet's step, sleep and
// the maximum angular velocity after it, then the contact and trigger events.
#include <btBulletDynamicsCommon.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_world_bullet.h"

namespace eb::physics {
namespace {

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 vec(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

// A push this share of a body's size in one step is motion (resting
// contacts move bodies far less).
constexpr float kPushShare = 1e-3f;

float sizeOf(const Shape& s) {
    if (s.type == ShapeType::Sphere) return s.radius;
    return std::min({s.halfExtents.x, s.halfExtents.y, s.halfExtents.z});
}

// The most spin a cue gives a ball, as a multiple of its rolling rate: a
// strike half a radius off centre gives 5/2 · 1/2 = 1.25.
constexpr float kCueSpinShare = 1.25f;

// The cap on spin never holds a ball on the cloth below what a cue stroke at
// its speed gives, so a ball rolls (or follows, or draws) at any speed.
void clampSpin(btRigidBody& b, const BodyDesc& d, bool onCloth) {
    float maxW = d.maxAngularVelocity;
    if (onCloth) {
        btVector3 v = b.getLinearVelocity();
        float rolling = std::sqrt(v.x() * v.x() + v.y() * v.y()) / d.shape.radius;
        maxW = std::max(maxW, kCueSpinShare * rolling);
    }
    btVector3 w = b.getAngularVelocity();
    btScalar l2 = w.length2();
    if (l2 > maxW * maxW) b.setAngularVelocity(w * (maxW / std::sqrt(l2)));
}

}  // namespace

void PhysicsWorld::Impl::listMovable() {
    movable.clear();
    for (std::uint32_t i = 0; i < bodies.size(); ++i) {
        BodyRecord& r = bodies[i];
        if (r.alive && r.desc.type != BodyType::Static) {
            movable.push_back(i);
        } else {
            // What a step reports of a body: nothing for one that cannot move.
            r.steppedAwake = false;
            r.pushed = false;
        }
    }
    movableStale = false;
}

void PhysicsWorld::Impl::preStep(float dt) {
    for (std::uint32_t i : movable) {
        BodyRecord& r = bodies[i];
        if (!r.alive || !r.inWorld) continue;
        if (r.desc.type == BodyType::Kinematic) {
            if (r.kinematicTarget) {
                // Bullet derives the kinematic velocity from this move.
                btTransform t = r.body->getWorldTransform();
                t.setOrigin(bt(r.targetPosition));
                r.body->setWorldTransform(t);
                r.kinematicTarget = false;
            }
            r.preVelocity = vec(r.body->getLinearVelocity());
            continue;
        }
        if (r.desc.type != BodyType::Dynamic) continue;
        r.stepStart = vec(r.body->getWorldTransform().getOrigin());
        if (!awake(r)) {
            r.preVelocity = {};
            continue;
        }
        btRigidBody& b = *r.body;
        Vec3 v = vec(b.getLinearVelocity());
        Vec3 w = vec(b.getAngularVelocity());
        if (r.desc.linearDamping > 0) v *= std::max(0.0f, 1.0f - r.desc.linearDamping * dt);
        if (r.desc.angularDamping > 0) w *= std::max(0.0f, 1.0f - r.desc.angularDamping * dt);
        r.clothVelocity = v;
        r.clothSpin = w;
        const bool cloth = isOnCloth(r.desc);
        if (cloth) {
            btVector3 f = b.getAngularFactor();
            applyCloth(v, w, r.desc.shape.radius, settings.cloth, dt, {f.x(), f.y(), f.z()});
        }
        b.setLinearVelocity(bt(v));
        b.setAngularVelocity(bt(w));
        clampSpin(b, r.desc, cloth);
        r.preVelocity = vec(b.getLinearVelocity());
    }
}

void PhysicsWorld::Impl::postStep(float dt) {
    for (std::uint32_t i : movable) {
        BodyRecord& r = bodies[i];
        r.steppedAwake = false;
        r.pushed = false;
        if (!r.alive || !r.inWorld || r.desc.type != BodyType::Dynamic) continue;
        btRigidBody& b = *r.body;
        int state = b.getActivationState();
        // A body that a neighbour woke and moved can go back to sleep below in
        // this very step: the scene sync must still take its new pose.
        r.steppedAwake = state != ISLAND_SLEEPING;
        if (state == ISLAND_SLEEPING) continue;
        r.placementStale = true;   // it took part in the step: the sweep places it again
        if (state != DISABLE_DEACTIVATION) {
            // Woken by Bullet: a moving body shares its island. It stays awake
            // if that gave it motion; its sleep timer carries on otherwise.
            b.forceActivationState(DISABLE_DEACTIVATION);
        }
        clampSpin(b, r.desc, isOnCloth(r.desc));
        btVector3 v = b.getLinearVelocity(), w = b.getAngularVelocity();
        // The solver parts overlapping bodies by moving them without giving
        // them velocity: a body pushed that way is not at rest, and must stay
        // awake so that it meets (and wakes) the neighbours it is pushed into;
        // asleep, it would sink into them unseen.
        const Vec3 push = vec(b.getWorldTransform().getOrigin()) - r.stepStart - vec(v * b.getLinearFactor()) * dt;
        const float size = sizeOf(r.desc.shape);
        r.pushed = push.sqrLength() > kPushShare * kPushShare * size * size;
        if (r.desc.sleepThreshold <= 0) continue;
        float m = r.desc.mass;
        float energy = 0.5f * (v.length2() + (r.localInertia.x * w.x() * w.x() + r.localInertia.y * w.y() * w.y() +
                                              r.localInertia.z * w.z() * w.z()) / m);
        if (r.pushed) {
            r.sleepTimer = 0;
        } else if (energy < r.desc.sleepThreshold) {
            r.sleepTimer += dt;
            if (r.sleepTimer >= settings.sleepDelay) setAwake(r, false);
        } else {
            r.sleepTimer = 0;
        }
    }
}

namespace {

struct Touch {
    std::uint64_t key;
    bool trigger;
    float impulse;
    float weight;   // the point with the largest impulse (or depth) names the contact
    Vec3 point;
    Vec3 normal;    // from b towards a
};

}  // namespace

void PhysicsWorld::Impl::collectEvents() {
    // Scratch kept from step to step (a step allocates nothing once warm).
    static thread_local std::vector<Touch> touches, merged;
    static thread_local std::vector<PairState> next;
    touches.clear();
    merged.clear();
    next.clear();
    int n = dispatcher->getNumManifolds();
    for (int i = 0; i < n; ++i) {
        btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
        int points = m->getNumContacts();
        if (points == 0) continue;
        auto i0 = std::uint32_t(m->getBody0()->getUserIndex());
        auto i1 = std::uint32_t(m->getBody1()->getUserIndex());
        if (i0 >= bodies.size() || i1 >= bodies.size() || i0 == i1) continue;
        const BodyRecord& r0 = bodies[i0];
        const BodyRecord& r1 = bodies[i1];
        if (!r0.alive || !r1.alive || !canPair(i0, i1)) continue;
        bool trigger = r0.desc.trigger || r1.desc.trigger;
        bool flip = i0 > i1;  // Bullet's normal points from body1 to body0
        Touch t{pairKey(i0, i1), trigger, 0, -1, {}, {}};
        bool any = false;
        for (int p = 0; p < points; ++p) {
            const btManifoldPoint& cp = m->getContactPoint(p);
            float d = cp.getDistance();
            float imp = cp.getAppliedImpulse();
            bool touching = trigger ? d < 0 : (d <= settings.contactSlop || imp > 0);
            if (!touching) continue;
            any = true;
            t.impulse += imp;
            float weight = imp > 0 ? imp : -d * 1e-6f;
            if (weight > t.weight) {
                t.weight = weight;
                t.point = vec((cp.getPositionWorldOnA() + cp.getPositionWorldOnB()) * 0.5f);
                Vec3 nb = vec(cp.m_normalWorldOnB);
                t.normal = flip ? -nb : nb;
            }
        }
        if (any) touches.push_back(t);
    }
    std::sort(touches.begin(), touches.end(), [](const Touch& a, const Touch& b) {
        return a.key < b.key || (a.key == b.key && a.weight > b.weight);
    });
    // One entry per pair: the strongest manifold names the contact.
    for (const Touch& t : touches) {
        if (!merged.empty() && merged.back().key == t.key) {
            merged.back().impulse += t.impulse;
            continue;
        }
        merged.push_back(t);
    }

    next.reserve(merged.size() + pairs.size());
    std::size_t pi = 0;
    auto keepResting = [&](const PairState& old) {
        // Bullet does not look at pairs of two resting bodies: they keep
        // their state until one of them moves.
        auto a = std::uint32_t(old.key >> 32), b = std::uint32_t(old.key & 0xFFFFFFFFu);
        const BodyRecord& ra = bodies[a];
        const BodyRecord& rb = bodies[b];
        if (!ra.alive || !rb.alive || !ra.inWorld || !rb.inWorld) return false;
        return !awake(ra) && !awake(rb) && canPair(a, b);
    };
    auto exitEvent = [&](const PairState& old) {
        if (!old.trigger) return;
        ContactEvent e;
        e.kind = ContactEvent::Kind::TriggerExit;
        e.a = idOf(std::uint32_t(old.key >> 32));
        e.b = idOf(std::uint32_t(old.key & 0xFFFFFFFFu));
        events.push_back(e);
    };
    for (const Touch& t : merged) {
        while (pi < pairs.size() && pairs[pi].key < t.key) {
            if (keepResting(pairs[pi])) next.push_back(pairs[pi]);
            else exitEvent(pairs[pi]);
            ++pi;
        }
        bool existed = pi < pairs.size() && pairs[pi].key == t.key;
        if (existed) ++pi;
        next.push_back({t.key, t.trigger});
        if (existed) continue;
        ContactEvent e;
        auto a = std::uint32_t(t.key >> 32), b = std::uint32_t(t.key & 0xFFFFFFFFu);
        e.kind = t.trigger ? ContactEvent::Kind::TriggerEnter : ContactEvent::Kind::CollisionEnter;
        e.a = idOf(a);
        e.b = idOf(b);
        e.point = t.point;
        e.normal = t.normal;
        e.relativeVelocity = bodies[a].preVelocity - bodies[b].preVelocity;
        e.normalSpeed = std::max(0.0f, -Vec3::dot(e.relativeVelocity, e.normal));
        e.impulse = t.impulse;
        events.push_back(e);
    }
    for (; pi < pairs.size(); ++pi) {
        if (keepResting(pairs[pi])) next.push_back(pairs[pi]);
        else exitEvent(pairs[pi]);
    }
    pairs.swap(next);
    std::stable_sort(events.begin(), events.end(), [](const ContactEvent& x, const ContactEvent& y) {
        return x.a.index < y.a.index || (x.a.index == y.a.index && x.b.index < y.b.index);
    });
}

void PhysicsWorld::step(float dt) {
    Impl& w = *impl_;
    w.events.clear();
    if (!(dt > 0) || !std::isfinite(dt)) {
        spdlog::error("physics: ignored a step of {} s", dt);
        return;
    }
    w.steps++;
    if (w.moved) w.placementsFresh = false;
    // A table at rest costs nothing: with no body awake and nothing placed
    // since the last step, nothing can change.
    if (w.movableStale) w.listMovable();
    bool quiet = !w.moved;
    for (std::uint32_t i : w.movable)
        if (w.awake(w.bodies[i])) { quiet = false; break; }
    if (quiet) {
        // It is still a step: nothing was pushed or woken in it.
        for (std::uint32_t i : w.movable) w.bodies[i].pushed = w.bodies[i].steppedAwake = false;
        return;
    }
    w.moved = false;
    w.preStep(dt);
    w.sweepFastBodies(dt);
    w.world->stepSimulation(dt, 0, dt);
    w.settleSwept();
    w.postStep(dt);
    w.collectEvents();
}

const std::vector<ContactEvent>& PhysicsWorld::events() const { return impl_->events; }
std::uint64_t PhysicsWorld::stepCount() const { return impl_->steps; }

}  // namespace eb::physics
