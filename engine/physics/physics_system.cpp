// PhysicsSystem: colliders and rigid bodies of scene objects as bodies of the
// world, transform sync, stepping and the delivery of contact events.
#include "engine/physics/physics_system.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

namespace eb::physics {
namespace {

ColliderState* stateOf(const Collider& c) { return static_cast<ColliderState*>(c.physicsHandle); }

float maxAbs(Vec3 s) { return std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}); }

Shape shapeOf(const Collider& c) {
    Vec3 s = c.transform().lossyScale();
    Vec3 centre{c.center().x * s.x, c.center().y * s.y, c.center().z * s.z};
    if (auto* sphere = dynamic_cast<const SphereCollider*>(&c)) return Shape::sphere(sphere->radius() * maxAbs(s), centre);
    if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
        Vec3 z = box->size();
        return Shape::box({std::fabs(z.x * s.x) * 0.5f, std::fabs(z.y * s.y) * 0.5f, std::fabs(z.z * s.z) * 0.5f}, centre);
    }
    return Shape::sphere(0.5f * maxAbs(s), centre);
}

bool sameShape(const Shape& a, const Shape& b) {
    return a.type == b.type && a.radius == b.radius && a.halfExtents == b.halfExtents && a.offset == b.offset;
}

}  // namespace

PhysicsSystem::PhysicsSystem() : world_(std::make_unique<PhysicsWorld>(WorldSettings::forScale(1))) {}

PhysicsSystem::~PhysicsSystem() {
    // Components that outlive the system lose their handles.
    for (auto& s : states_) {
        if (s->collider) s->collider->physicsHandle = nullptr;
        if (s->rigidbody) s->rigidbody->physicsHandle = nullptr;
    }
}

void PhysicsSystem::attachRigidbody(ColliderState& s, Rigidbody* rb) {
    if (s.rigidbody && s.rigidbody != rb && s.rigidbody->physicsHandle == &s) s.rigidbody->physicsHandle = nullptr;
    s.rigidbody = rb;
    if (rb) rb->physicsHandle = &s;
    carriersStale_ = true;
}

Collider* PhysicsSystem::firstCollider(const GameObject& o) const {
    for (auto& c : o.components())
        if (auto* col = dynamic_cast<Collider*>(c.get()); col && stateOf(*col)) return col;
    return nullptr;
}

BodyDesc PhysicsSystem::describe(const Collider& c, bool primary) const {
    BodyDesc d;
    const GameObject& o = c.gameObject();
    Rigidbody* rb = o.getComponent<Rigidbody>();
    d.shape = shapeOf(c);
    d.material = {c.material().friction, c.material().bounciness};
    d.trigger = c.isTrigger();
    d.layer = std::clamp(o.layer(), 0, 31);
    d.position = c.transform().position();
    d.rotation = c.transform().rotation();
    if (primary && rb) {
        d.type = rb->isKinematic() ? BodyType::Kinematic : BodyType::Dynamic;
        d.mass = rb->mass();
        d.linearDamping = rb->drag();
        d.angularDamping = rb->angularDrag();
        d.constraints = rb->constraints();
        d.maxAngularVelocity = rb->maxAngularVelocity();
        d.sleepThreshold = rb->sleepThreshold();
        d.onCloth = rb->onCloth();
        d.continuous = rb->collisionDetection() == CollisionDetection::Continuous;
    } else {
        d.type = rb ? BodyType::Kinematic : BodyType::Static;
    }
    return d;
}

void PhysicsSystem::create(Collider& c) {
    auto state = std::make_unique<ColliderState>();
    ColliderState& s = *state;
    s.system = this;
    s.collider = &c;
    c.physicsHandle = &s;
    states_.push_back(std::move(state));
    GameObject& o = c.gameObject();
    s.primary = firstCollider(o) == &c;
    BodyDesc d = describe(c, s.primary);
    d.userData = reinterpret_cast<std::uintptr_t>(&s);
    s.body = world_->createBody(d);
    s.version = c.transform().version();
    attachRigidbody(s, s.primary ? o.getComponent<Rigidbody>() : nullptr);
    updateEnabled(s);
    if (!s.primary) {
        // Colliders that share a transform: moving it for one moves the others.
        for (auto& other : states_)
            if (&other->collider->gameObject() == &o) other->shared = true;
    }
}

void PhysicsSystem::rebuild(GameObject& o) {
    // New bodies for every collider of the object, in component order, so
    // the first one carries the rigid body.
    std::vector<Collider*> cols;
    for (auto& c : o.components())
        if (auto* col = dynamic_cast<Collider*>(c.get()); col && stateOf(*col)) cols.push_back(col);
    for (std::size_t i = 0; i < cols.size(); ++i) {
        ColliderState& s = *stateOf(*cols[i]);
        Vec3 v, w;
        if (s.primary && world_->type(s.body) == BodyType::Dynamic) {
            v = world_->linearVelocity(s.body);
            w = world_->angularVelocity(s.body);
        }
        world_->destroyBody(s.body);
        s.primary = i == 0;
        BodyDesc d = describe(*cols[i], s.primary);
        d.userData = reinterpret_cast<std::uintptr_t>(&s);
        d.linearVelocity = v;
        d.angularVelocity = w;
        s.body = world_->createBody(d);
        s.version = cols[i]->transform().version();
        attachRigidbody(s, s.primary ? o.getComponent<Rigidbody>() : nullptr);
        updateEnabled(s);
    }
}

void PhysicsSystem::refreshShape(ColliderState& s) {
    Shape now = shapeOf(*s.collider);
    if (!sameShape(now, world_->shape(s.body))) world_->setShape(s.body, now);
}

void PhysicsSystem::forget(Collider& c, bool objectAlive) {
    ColliderState* s = stateOf(c);
    if (!s) return;
    world_->destroyBody(s->body);
    c.physicsHandle = nullptr;
    bool wasPrimary = s->primary;
    attachRigidbody(*s, nullptr);
    GameObject* o = objectAlive ? &c.gameObject() : nullptr;
    states_.erase(std::remove_if(states_.begin(), states_.end(), [s](auto& p) { return p.get() == s; }), states_.end());
    // Another collider of the object takes over the rigid body.
    if (o && wasPrimary && !o->destroyed() && firstCollider(*o)) rebuild(*o);
}

void PhysicsSystem::updateEnabled(ColliderState& s) {
    bool on = s.collider->isActiveAndEnabled() && !s.collider->gameObject().destroyed();
    if (on == world_->isEnabled(s.body)) return;
    world_->setEnabled(s.body, on);
    s.seenLayer = -1;   // syncIn looks at it again
    if (on) {
        // It may have moved while it was away.
        world_->setPosition(s.body, s.collider->transform().position());
        world_->setRotation(s.body, s.collider->transform().rotation());
        s.version = s.collider->transform().version();
    }
}

void PhysicsSystem::onComponentAdded(Component& c) {
    if (auto* col = dynamic_cast<Collider*>(&c)) {
        if (!stateOf(*col)) create(*col);
    } else if (dynamic_cast<Rigidbody*>(&c)) {
        if (firstCollider(c.gameObject())) rebuild(c.gameObject());
    }
}

void PhysicsSystem::onComponentRemoved(Component& c) {
    if (auto* col = dynamic_cast<Collider*>(&c)) {
        forget(*col);
    } else if (auto* rb = dynamic_cast<Rigidbody*>(&c)) {
        // The colliders stay, as static ones.
        for (auto& s : states_)
            if (s->rigidbody == rb || &s->collider->gameObject() == &rb->gameObject()) {
                attachRigidbody(*s, nullptr);
                world_->setType(s->body, BodyType::Static);
                s->primary = false;
            }
        rb->physicsHandle = nullptr;
    }
}

void PhysicsSystem::onEnabledChanged(Component& c) {
    if (auto* col = dynamic_cast<Collider*>(&c))
        if (ColliderState* s = stateOf(*col)) updateEnabled(*s);
}

void PhysicsSystem::onActiveChanged(GameObject& o) {
    for (auto& c : o.components())
        if (auto* col = dynamic_cast<Collider*>(c.get()))
            if (ColliderState* s = stateOf(*col)) updateEnabled(*s);
}

void PhysicsSystem::syncInOne(ColliderState& s, int layer) {
    Transform& t = s.collider->transform();
    // Neither moved by code nor put on another layer since the last sync:
    // nothing to bring in (only this function sets a body's layer).
    s.seenLayer = layer;
    if (t.version() == s.version && layer == s.layer) return;
    const int bodyLayer = world_->enabledLayer(s.body);
    if (bodyLayer < 0) return;
    if (t.version() != s.version) {
        refreshShape(s);
        Vec3 p = t.position();
        Quat q = t.rotation();
        if (!(world_->position(s.body) == p)) world_->setPosition(s.body, p);
        if (!(world_->rotation(s.body) == q)) world_->setRotation(s.body, q);
        s.version = t.version();
    }
    if (layer != bodyLayer) world_->setLayer(s.body, layer);
    s.layer = layer;
}

void PhysicsSystem::syncIn() {
    // No transform changed since syncOut ended, and those it moved carry
    // only their own collider: only a layer can have changed, or a body been
    // enabled (which resets seenLayer); a disabled body waits as it is.
    const bool unmoved = syncedAlone_ && core::transformChanges() == syncedChanges_;
    for (auto& sp : states_) {
        ColliderState& s = *sp;
        int layer = s.collider->gameObject().layer();
        if (unsigned(layer) > 31u) layer = std::clamp(layer, 0, 31);
        if (unmoved && layer == s.seenLayer) continue;
        syncInOne(s, layer);
    }
}

void PhysicsSystem::syncOut() {
    if (carriersStale_) {
        carriers_.clear();
        for (auto& sp : states_)
            if (sp->primary && sp->rigidbody) carriers_.push_back(sp.get());
        carriersStale_ = false;
    }
    bool alone = true;
    for (ColliderState* sp : carriers_) {
        ColliderState& s = *sp;
        // Only a collider that carries a Rigidbody has a body that moves.
        if (!s.primary || !s.rigidbody) continue;
        bool awake = false;
        Vec3 p;
        Quat q;
        if (!world_->syncState(s.body, s.wasAwake, awake, p, q)) continue;
        if (awake || s.wasAwake) {
            Transform& t = s.collider->transform();
            t.setPosition(p);
            t.setRotation(q);
            s.version = t.version();
            if (s.shared || !t.children().empty()) alone = false;
        }
        s.wasAwake = awake;
    }
    syncedChanges_ = core::transformChanges();
    syncedAlone_ = alone;
}

Collider* PhysicsSystem::colliderOf(BodyId id) const {
    if (!world_->isValid(id)) return nullptr;
    auto* s = reinterpret_cast<ColliderState*>(std::uintptr_t(world_->userData(id)));
    return s ? s->collider : nullptr;
}

void PhysicsSystem::dispatch(const std::vector<ContactEvent>& events) {
    for (const ContactEvent& e : events) {
        Collider* a = colliderOf(e.a);
        Collider* b = colliderOf(e.b);
        if (!a || !b) continue;
        GameObject& oa = a->gameObject();
        GameObject& ob = b->gameObject();
        switch (e.kind) {
        case ContactEvent::Kind::CollisionEnter: {
            Collision ca{&ob, b, e.point, e.normal, e.relativeVelocity, e.impulse};
            Collision cb{&oa, a, e.point, -e.normal, -e.relativeVelocity, e.impulse};
            core::sendCollisionEnter(oa, ca);
            if (colliderOf(e.b) == b) core::sendCollisionEnter(ob, cb);
            break;
        }
        case ContactEvent::Kind::TriggerEnter:
            core::sendTriggerEnter(oa, *b);
            if (colliderOf(e.a) == a) core::sendTriggerEnter(ob, *a);
            break;
        case ContactEvent::Kind::TriggerExit:
            core::sendTriggerExit(oa, *b);
            if (colliderOf(e.a) == a) core::sendTriggerExit(ob, *a);
            break;
        }
    }
}

void PhysicsSystem::fixedStep(float dt) {
    syncIn();
    world_->step(dt);
    syncOut();
    if (!world_->events().empty()) {
        std::vector<ContactEvent> events = world_->events();  // hooks may change the world
        dispatch(events);
    }
}

bool PhysicsSystem::pointerRaycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit) {
    auto h = world_->raycast(origin, direction, maxDistance);
    if (!h) return false;
    Collider* c = colliderOf(h->body);
    if (!c) return false;
    hit = RaycastHit{c, h->point, h->normal, h->distance};
    return true;
}

void PhysicsSystem::setCloth(const ClothSettings& c) {
    float mpu = std::isfinite(c.metresPerUnit) && c.metresPerUnit > 0 ? c.metresPerUnit : 1.0f;
    cloth_ = c;
    cloth_.metresPerUnit = mpu;
    WorldSettings s = WorldSettings::forScale(mpu);
    WorldSettings old = world_->settings();
    s.solverIterations = old.solverIterations;
    s.sleepDelay = old.sleepDelay;
    s.cloth.slidingFriction = std::max(0.0f, c.slidingFriction);
    s.cloth.rollingResistance = std::max(0.0f, c.rollingResistance);
    s.cloth.spinFriction = std::max(0.0f, c.spinFriction);
    s.cloth.restSpeed = std::max(0.0f, c.restSpeed);
    s.cloth.restSpin = std::max(0.0f, c.restSpin);
    world_->setSettings(s);
}

}  // namespace eb::physics
