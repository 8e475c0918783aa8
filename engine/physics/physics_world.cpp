// PhysicsWorld: world set-up, body creation and the Bullet objects behind a body.
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_world_bullet.h"

namespace eb::physics {
namespace {
// Contact manifolds and collision algorithms pooled per world (see Impl::Impl).
constexpr int kContactPoolSize = 384;

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
btQuaternion bt(Quat q) { return {q.x, q.y, q.z, q.w}; }

bool finite(Vec3 v) { return v.isFinite(); }

// Two colliders in contact use the average of their values. Only reads the
// objects, so one function serves every world in the process.
btScalar averageFriction(const btCollisionObject* a, const btCollisionObject* b) {
    return 0.5f * (a->getFriction() + b->getFriction());
}
btScalar averageRestitution(const btCollisionObject* a, const btCollisionObject* b) {
    return 0.5f * (a->getRestitution() + b->getRestitution());
}

// Bullet's world without the parts the world does itself: no motion is
// predicted (Bullet predicts every non-static body, asleep or not),
// damping is applied before the step, and sleep is decided after it.
class TableDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    const PhysicsWorld::Impl* owner = nullptr;

protected:
    // Each contact's values for this step, before the solver takes them:
    //  * only a touching point bounces: a point still apart (the solver's
    //    look-ahead) has no restitution, so a body that does not reach it in
    //    this step is not slowed by it, and one that does is met by the sweep;
    //  * two balls on the cloth rub with the friction of their slip speed.
    static bool atRest(const btCollisionObject* o) {
        return o->isStaticObject() || o->getActivationState() == ISLAND_SLEEPING;
    }
    // Bullet builds the simulation islands of every step: the bodies that
    // merge islands (dynamic and solid) joined over their broadphase pairs,
    // sorted; then a resting body in an island with a moving one is woken,
    // and the solver gets the islands. When no manifold has a touching point,
    // no awake body has a force and no awake kinematic body reaches a resting
    // one, there is nothing to solve, and the wake-ups are all that the
    // islands would do: the world then wakes those bodies itself, with a
    // union-find over the pairs, and Bullet's islands are skipped (a rolling
    // table has many such steps). Every awake body must be in the state the
    // world keeps (never one of Bullet's half-asleep states, which an island
    // would change).
    bool nothingToSolve() const {
        if (getNumConstraints() > 0) return false;
        for (int i = 0, n = m_nonStaticRigidBodies.size(); i < n; ++i) {
            const btRigidBody* b = m_nonStaticRigidBodies[i];
            const int state = b->getActivationState();
            if (state == ISLAND_SLEEPING) continue;
            if (state != DISABLE_DEACTIVATION) return false;
            if (!(b->getTotalForce() == btVector3(0, 0, 0)) || !(b->getTotalTorque() == btVector3(0, 0, 0))) return false;
        }
        auto wakes = [](const btCollisionObject* k, const btCollisionObject* o) {
            return k->isKinematicObject() && k->getActivationState() != ISLAND_SLEEPING && k->hasContactResponse() &&
                   !o->isStaticOrKinematicObject() && o->getActivationState() == ISLAND_SLEEPING;
        };
        for (int i = 0, n = m_dispatcher1->getNumManifolds(); i < n; ++i) {
            const btPersistentManifold* m = m_dispatcher1->getManifoldByIndexInternal(i);
            const btCollisionObject* a = m->getBody0();
            const btCollisionObject* b = m->getBody1();
            if (m->getNumContacts() > 0 || wakes(a, b) || wakes(b, a)) return false;
        }
        return true;
    }
    // What Bullet's islands would wake on a step with nothing to solve.
    void wakeIslands() {
        const btOverlappingPairCache* cache = m_broadphasePairCache->getOverlappingPairCache();
        const int pairs = cache->getNumOverlappingPairs();
        if (pairs == 0) return;
        const btBroadphasePair* pair = cache->getOverlappingPairArrayPtr();
        auto object = [](const btBroadphaseProxy* p) { return static_cast<btCollisionObject*>(p->m_clientObject); };
        auto mixed = [](const btCollisionObject* a, const btCollisionObject* b) {
            return a->mergesSimulationIslands() && b->mergesSimulationIslands() &&
                   ((a->getActivationState() == ISLAND_SLEEPING) != (b->getActivationState() == ISLAND_SLEEPING));
        };
        int i = 0;
        while (i < pairs && !mixed(object(pair[i].m_pProxy0), object(pair[i].m_pProxy1))) ++i;
        if (i == pairs) return;   // every island all awake or all resting
        const int n = m_collisionObjects.size();
        parent.resize(std::size_t(n));
        for (int k = 0; k < n; ++k) parent[std::size_t(k)] = k;
        auto root = [&](int k) {
            while (parent[std::size_t(k)] != k) k = parent[std::size_t(k)] = parent[std::size_t(parent[std::size_t(k)])];
            return k;
        };
        for (int p = 0; p < pairs; ++p) {
            const btCollisionObject* a = object(pair[p].m_pProxy0);
            const btCollisionObject* b = object(pair[p].m_pProxy1);
            if (!a->mergesSimulationIslands() || !b->mergesSimulationIslands()) continue;
            const int ra = root(a->getWorldArrayIndex()), rb = root(b->getWorldArrayIndex());
            if (ra != rb) parent[std::size_t(std::max(ra, rb))] = std::min(ra, rb);
        }
        awakeRoot.assign(std::size_t(n), 0);
        for (int k = 0; k < n; ++k) {
            const btCollisionObject* o = m_collisionObjects[k];
            if (o->mergesSimulationIslands() && o->getActivationState() != ISLAND_SLEEPING) awakeRoot[std::size_t(root(k))] = 1;
        }
        for (int k = 0; k < n; ++k) {
            btCollisionObject* o = m_collisionObjects[k];
            if (o->mergesSimulationIslands() && o->getActivationState() == ISLAND_SLEEPING && awakeRoot[std::size_t(root(k))]) {
                o->setActivationState(WANTS_DEACTIVATION);
                o->setDeactivationTime(0);
            }
        }
    }
    std::vector<int> parent;
    std::vector<char> awakeRoot;
    bool skipIslands = false;
    void calculateSimulationIslands() override {
        skipIslands = nothingToSolve();
        if (skipIslands) wakeIslands();
        else btDiscreteDynamicsWorld::calculateSimulationIslands();
    }

    void solveConstraints(btContactSolverInfo& info) override {
        if (skipIslands) return;
        if (owner) {
            const WorldSettings& s = owner->settings;
            for (int i = 0, n = m_dispatcher1->getNumManifolds(); i < n; ++i) {
                btPersistentManifold* m = m_dispatcher1->getManifoldByIndexInternal(i);
                const btCollisionObject* o0 = m->getBody0();
                const btCollisionObject* o1 = m->getBody1();
                // A contact of bodies that all rest belongs to a sleeping
                // island, which the solver skips: its values are set again
                // before any step that solves it.
                if (atRest(o0) && atRest(o1)) continue;
                auto i0 = std::size_t(o0->getUserIndex()), i1 = std::size_t(o1->getUserIndex());
                if (i0 >= owner->bodies.size() || i1 >= owner->bodies.size()) continue;
                const bool balls = s.ballFriction.enabled && isOnCloth(owner->bodies[i0].desc) &&
                                   isOnCloth(owner->bodies[i1].desc);
                const btRigidBody* b0 = btRigidBody::upcast(o0);
                const btRigidBody* b1 = btRigidBody::upcast(o1);
                const btScalar restitution = averageRestitution(o0, o1);
                for (int p = 0; p < m->getNumContacts(); ++p) {
                    btManifoldPoint& cp = m->getContactPoint(p);
                    cp.m_combinedRestitution = cp.getDistance() > s.contactSlop ? 0 : restitution;
                    if (!balls || !b0 || !b1) continue;
                    btVector3 rel = b0->getVelocityInLocalPoint(cp.getPositionWorldOnA() - b0->getCenterOfMassPosition()) -
                                    b1->getVelocityInLocalPoint(cp.getPositionWorldOnB() - b1->getCenterOfMassPosition());
                    const btVector3& nb = cp.m_normalWorldOnB;
                    rel -= nb * rel.dot(nb);
                    cp.m_combinedFriction = s.ballFriction.at(rel.length());
                }
            }
        }
        if (getNumConstraints() > 0) {
            btDiscreteDynamicsWorld::solveConstraints(info);
            return;
        }
        // Bullet hands every awake island to the solver, a ball rolling on
        // its own too, and the solver converts and writes back each of its
        // bodies. Only islands with a touching point or a force have anything
        // to solve; islands are disjoint, so leaving the others out changes
        // no result.
        touching.bodies.resize(0);
        touching.manifolds.resize(0);
        m_constraintSolver->prepareSolve(getNumCollisionObjects(), m_dispatcher1->getNumManifolds());
        m_islandManager->buildAndProcessIslands(m_dispatcher1, this, &touching);
        if (touching.bodies.size() > 0)
            m_constraintSolver->solveGroup(&touching.bodies[0], touching.bodies.size(),
                                           touching.manifolds.size() > 0 ? &touching.manifolds[0] : nullptr,
                                           touching.manifolds.size(), nullptr, 0, info, m_debugDrawer, m_dispatcher1);
        m_constraintSolver->allSolved(info, m_debugDrawer);
    }

    // The islands of one step that have a touching point, gathered in the
    // order Bullet visits them.
    struct TouchingIslands : btSimulationIslandManager::IslandCallback {
        btAlignedObjectArray<btCollisionObject*> bodies;
        btAlignedObjectArray<btPersistentManifold*> manifolds;
        void processIsland(btCollisionObject** b, int nb, btPersistentManifold** m, int nm, int) override {
            bool any = false;
            for (int i = 0; i < nm && !any; ++i) any = m[i]->getNumContacts() > 0;
            // The solver also gives a body the velocity of its forces (gravity
            // on a ball that falls, in the tray): such an island is solved too.
            for (int i = 0; i < nb && !any; ++i)
                if (const btRigidBody* r = btRigidBody::upcast(b[i]))
                    any = !(r->getTotalForce() == btVector3(0, 0, 0)) || !(r->getTotalTorque() == btVector3(0, 0, 0));
            if (!any) return;
            for (int i = 0; i < nb; ++i) bodies.push_back(b[i]);
            for (int i = 0; i < nm; ++i) manifolds.push_back(m[i]);
        }
    };
    TouchingIslands touching;

    // Bullet predicts each body's motion only to grow its bounds over the
    // step for its own continuous collision; the world sweeps moving bodies
    // itself before the step (and the bounds stay those of the current
    // place), so the prediction is skipped.
    void predictUnconstraintMotion(btScalar) override {}
    void updateActivationState(btScalar) override {}

    // Bounds change only for bodies that move in a step. A static body's
    // bounds are set when it is placed (setPosition, setRotation, adding it):
    // static triggers stay awake for their overlap reports, and Bullet would
    // recompute their unchanged bounds on every step.
    void updateAabbs() override {
        for (int i = 0, n = m_collisionObjects.size(); i < n; ++i) {
            btCollisionObject* o = m_collisionObjects[i];
            if (o->isActive() && !o->isStaticObject()) updateSingleAabb(o);
        }
    }
    // No body has a motion state: the world reads poses from the bodies.
    void synchronizeMotionStates() override {}
    // Only kinematic bodies keep a kinematic state, and all of them are among
    // the non-static bodies: the other colliders need no visit.
    void saveKinematicState(btScalar timeStep) override {
        for (int i = 0, n = m_nonStaticRigidBodies.size(); i < n; ++i) {
            btRigidBody* b = m_nonStaticRigidBodies[i];
            if (b->getActivationState() != ISLAND_SLEEPING && b->isKinematicObject()) b->saveKinematicState(timeStep);
        }
    }
    // Bullet's own continuous collision is off for every body (the swept
    // contacts run before the step), so its predictive contacts are never
    // made: skip predicting every body's motion a second time for them.
    void createPredictiveContacts(btScalar timeStep) override {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); i++)
            if (m_nonStaticRigidBodies[i]->getCcdSquareMotionThreshold() != 0) {
                btDiscreteDynamicsWorld::createPredictiveContacts(timeStep);
                return;
            }
        releasePredictiveContacts();
        for (int i = 0; i < m_nonStaticRigidBodies.size(); i++) m_nonStaticRigidBodies[i]->setHitFraction(1.f);
    }
};

// A ball and a box (a cushion, a jaw) whose bounds overlap have their
// closest points found by GJK on every step, though a ball rolling along a
// rail is nearly always clear of it. When the pair has no contact point yet and
// the sphere is clear of the whole box by more than twice the distance at
// which a point is kept, GJK would add none (it adds only points within that
// distance, and the box with its rounded margin lies inside the box): the
// step is the same without it.
class SphereBoxAlgorithm : public btConvexConvexAlgorithm {
public:
    using btConvexConvexAlgorithm::btConvexConvexAlgorithm;

    void processCollision(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b,
                          const btDispatcherInfo& info, btManifoldResult* out) override {
        const btPersistentManifold* m = getManifold();
        if (m && m->getNumContacts() == 0 && clear(a, b, m->getContactBreakingThreshold() + out->m_closestPointDistanceThreshold))
            return;
        btConvexConvexAlgorithm::processCollision(a, b, info, out);
    }

    struct CreateFunc : btCollisionAlgorithmCreateFunc {
        explicit CreateFunc(const btConvexConvexAlgorithm::CreateFunc& like) : like(like) {}
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                       const btCollisionObjectWrapper* a,
                                                       const btCollisionObjectWrapper* b) override {
            void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(SphereBoxAlgorithm));
            return new (mem) SphereBoxAlgorithm(ci.m_manifold, ci, a, b, like.m_pdSolver, like.m_numPerturbationIterations,
                                                like.m_minimumPointsPerturbationThreshold);
        }
        const btConvexConvexAlgorithm::CreateFunc& like;
    };

private:
    static bool clear(const btCollisionObjectWrapper* a, const btCollisionObjectWrapper* b, btScalar keep) {
        const bool sphereFirst = a->getCollisionShape()->getShapeType() == SPHERE_SHAPE_PROXYTYPE;
        const btCollisionObjectWrapper* s = sphereFirst ? a : b;
        const btCollisionObjectWrapper* x = sphereFirst ? b : a;
        if (s->getCollisionShape()->getShapeType() != SPHERE_SHAPE_PROXYTYPE ||
            x->getCollisionShape()->getShapeType() != BOX_SHAPE_PROXYTYPE)
            return false;
        const btScalar r = static_cast<const btSphereShape*>(s->getCollisionShape())->getRadius();
        const btVector3 h = static_cast<const btBoxShape*>(x->getCollisionShape())->getHalfExtentsWithMargin();
        const btVector3 q = x->getWorldTransform().invXform(s->getWorldTransform().getOrigin());
        const btVector3 out(std::max(btScalar(0), std::fabs(q.x()) - h.x()), std::max(btScalar(0), std::fabs(q.y()) - h.y()),
                            std::max(btScalar(0), std::fabs(q.z()) - h.z()));
        const btScalar gap = 2 * keep + btScalar(1e-3) * r;
        return out.length2() > (r + gap) * (r + gap);
    }
};

// Broadphase pairs follow the layer matrix and skip pairs that can never
// produce a contact or an overlap report.
struct LayerFilter : btOverlapFilterCallback {
    explicit LayerFilter(const PhysicsWorld::Impl& w) : world(w) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
        auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
        return world.canPair(std::uint32_t(o0->getUserIndex()), std::uint32_t(o1->getUserIndex()));
    }
    const PhysicsWorld::Impl& world;
};

BodyDesc sanitize(BodyDesc d) {
    auto fix = [](float v, float lo, float def) { return std::isfinite(v) && v >= lo ? v : def; };
    if (!finite(d.position)) { spdlog::error("physics: body with a non-finite position; placed at the origin"); d.position = {}; }
    if (!finite(d.linearVelocity)) d.linearVelocity = {};
    if (!finite(d.angularVelocity)) d.angularVelocity = {};
    d.mass = std::isfinite(d.mass) && d.mass > 0 ? d.mass : 1.0f;
    d.shape.radius = fix(d.shape.radius, 1e-6f, 0.5f);
    d.shape.halfExtents = {fix(d.shape.halfExtents.x, 1e-6f, 0.5f), fix(d.shape.halfExtents.y, 1e-6f, 0.5f),
                           fix(d.shape.halfExtents.z, 1e-6f, 0.5f)};
    if (!finite(d.shape.offset)) d.shape.offset = {};
    d.layer = std::clamp(d.layer, 0, 31);
    d.maxAngularVelocity = fix(d.maxAngularVelocity, 0, 50);
    d.linearDamping = fix(d.linearDamping, 0, 0);
    d.angularDamping = fix(d.angularDamping, 0, 0);
    d.sleepThreshold = fix(d.sleepThreshold, 0, 0);
    d.material.friction = fix(d.material.friction, 0, 0);
    d.material.restitution = fix(d.material.restitution, 0, 0);
    return d;
}

}  // namespace

PhysicsWorld::Impl::Impl(const WorldSettings& s) : settings(s) {
    layerMask.fill(0xFFFFFFFFu);
    gCalculateCombinedFrictionCallback = &averageFriction;
    gCalculateCombinedRestitutionCallback = &averageRestitution;
    // Bullet's default pools hold 4096 contact manifolds and 4096 collision
    // algorithms (about 4.4 MB, every page touched when the free list is
    // built). A table has 16 balls and a few dozen static shapes, so a few
    // hundred of each cover every pair; past that Bullet allocates more.
    btDefaultCollisionConstructionInfo pools;
    pools.m_defaultMaxPersistentManifoldPoolSize = kContactPoolSize;
    pools.m_defaultMaxCollisionAlgorithmPoolSize = kContactPoolSize;
    config = std::make_unique<btDefaultCollisionConfiguration>(pools);
    dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    if (auto* like = dynamic_cast<btConvexConvexAlgorithm::CreateFunc*>(
            config->getCollisionAlgorithmCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE))) {
        sphereBox = std::make_unique<SphereBoxAlgorithm::CreateFunc>(*like);
        dispatcher->registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, sphereBox.get());
        dispatcher->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, sphereBox.get());
    }
    broadphase = std::make_unique<btDbvtBroadphase>();
    solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    auto table = std::make_unique<TableDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    table->owner = this;
    world = std::move(table);
    filter = std::make_unique<LayerFilter>(*this);
    world->getPairCache()->setOverlapFilterCallback(filter.get());
    // Only moving bodies refresh their bounds: sleeping balls cost nothing.
    world->setForceUpdateAllAabbs(false);
    world->getDispatchInfo().m_useContinuous = false;
    applySettings();
}

PhysicsWorld::Impl::~Impl() {
    for (auto& r : bodies)
        if (r.alive) release(r);
    world.reset();
    filter.reset();
    solver.reset();
    broadphase.reset();
    dispatcher.reset();
    sphereBox.reset();
    config.reset();
}

void PhysicsWorld::Impl::applySettings() {
    btContactSolverInfo& info = world->getSolverInfo();
    info.m_numIterations = std::max(1, settings.solverIterations);
    // Penetration is always resolved by moving positions, never by adding
    // velocity, so that restitution is what the materials say.
    info.m_splitImpulse = 1;
    info.m_splitImpulsePenetrationThreshold = 0;
    info.m_restitutionVelocityThreshold = settings.restitutionThreshold;
    world->setGravity(bt(settings.gravity));
}

void PhysicsWorld::Impl::setAwake(BodyRecord& r, bool on) {
    if (!r.body || r.desc.type != BodyType::Dynamic) return;
    if (on) {
        r.sleepTimer = 0;
        r.body->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        // Its time below the threshold is already served: if a neighbour
        // wakes it without moving it, it goes back to sleep at once.
        r.sleepTimer = settings.sleepDelay;
        r.body->setLinearVelocity(btVector3(0, 0, 0));
        r.body->setAngularVelocity(btVector3(0, 0, 0));
        r.body->clearForces();
        r.body->forceActivationState(ISLAND_SLEEPING);
    }
}

void PhysicsWorld::Impl::build(BodyRecord& r) {
    const Shape& s = r.desc.shape;
    btCollisionShape* base = nullptr;
    if (s.type == ShapeType::Sphere) {
        base = new btSphereShape(s.radius);
    } else {
        auto* box = new btBoxShape(bt(s.halfExtents));
        float minHalf = std::min({s.halfExtents.x, s.halfExtents.y, s.halfExtents.z});
        box->setMargin(std::min(box->getMargin(), 0.1f * minHalf));
        base = box;
    }
    if (s.offset == Vec3{}) {
        r.shape = base;
        r.child = nullptr;
    } else {
        auto* compound = new btCompoundShape(false, 1);
        btTransform t;
        t.setIdentity();
        t.setOrigin(bt(s.offset));
        compound->addChildShape(t, base);
        r.shape = compound;
        r.child = base;
    }
    btTransform start;
    start.setIdentity();
    start.setOrigin(bt(r.desc.position));
    start.setRotation(bt(r.desc.rotation));
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, r.shape, btVector3(0, 0, 0));
    info.m_startWorldTransform = start;
    r.body = new btRigidBody(info);
    r.body->setUserIndex(int(&r - bodies.data()));
    // Spheres and boxes spinning about their axes need no gyroscopic term.
    r.body->setFlags(r.body->getFlags() & ~BT_ENABLE_GYROSCOPIC_FORCE_IMPLICIT_BODY);
    applyFlags(r);
}

void PhysicsWorld::Impl::release(BodyRecord& r) {
    if (r.inWorld) removeFromWorld(r);
    delete r.body;
    delete r.shape;
    delete r.child;
    r.body = nullptr;
    r.shape = r.child = nullptr;
}

void PhysicsWorld::Impl::applyFlags(BodyRecord& r) {
    btRigidBody& b = *r.body;
    const BodyDesc& d = r.desc;
    bool dynamic = d.type == BodyType::Dynamic;
    btVector3 inertia(0, 0, 0);
    if (dynamic) r.shape->calculateLocalInertia(d.mass, inertia);
    r.localInertia = {inertia.x(), inertia.y(), inertia.z()};
    b.setMassProps(dynamic ? d.mass : 0, inertia);  // sets or clears the static flag
    int flags = b.getCollisionFlags() &
                ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT |
                  btCollisionObject::CF_NO_CONTACT_RESPONSE);
    if (d.type == BodyType::Static) flags |= btCollisionObject::CF_STATIC_OBJECT;
    if (d.type == BodyType::Kinematic) flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (d.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    b.setCollisionFlags(flags);
    b.updateInertiaTensor();
    unsigned c = d.constraints;
    b.setLinearFactor(btVector3((c & Freeze::PositionX) ? 0 : 1, (c & Freeze::PositionY) ? 0 : 1, (c & Freeze::PositionZ) ? 0 : 1));
    b.setAngularFactor(btVector3((c & Freeze::RotationX) ? 0 : 1, (c & Freeze::RotationY) ? 0 : 1, (c & Freeze::RotationZ) ? 0 : 1));
    b.setFriction(d.material.friction);
    b.setRestitution(d.material.restitution);
    b.setDamping(0, 0);        // the world applies damping itself
    b.setSleepingThresholds(0, 0);  // and decides about sleep itself
    // Swept collision is the world's own (see sweepFastBodies), not Bullet's:
    // Bullet's predictive contacts lose the restitution of the impact.
    b.setCcdMotionThreshold(0);
    b.setCcdSweptSphereRadius(0);
    if (!dynamic) {
        b.setLinearVelocity(btVector3(0, 0, 0));
        b.setAngularVelocity(btVector3(0, 0, 0));
    }
}

void PhysicsWorld::Impl::addToWorld(BodyRecord& r) {
    if (r.inWorld || !r.body) return;
    int group = int(1u << r.desc.layer);
    int mask = int(layerMask[std::size_t(r.desc.layer)]);
    bool wasSleeping = r.desc.type == BodyType::Dynamic && r.body->getActivationState() == ISLAND_SLEEPING;
    world->addRigidBody(r.body, group, mask);
    r.inWorld = true;
    moved = true;
    // Static solids rest for Bullet; everything else stays awake until the
    // world puts it to sleep. Triggers stay awake so that they notice bodies
    // that sleep inside or that they are moved onto.
    if (r.desc.type == BodyType::Static && !r.desc.trigger)
        r.body->forceActivationState(ISLAND_SLEEPING);
    else if (wasSleeping)
        r.body->forceActivationState(ISLAND_SLEEPING);
    else
        r.body->forceActivationState(DISABLE_DEACTIVATION);
}

void PhysicsWorld::Impl::removeFromWorld(BodyRecord& r) {
    if (!r.inWorld) return;
    world->removeRigidBody(r.body);
    r.inWorld = false;
    moved = true;
}

void PhysicsWorld::Impl::forgetPairs(std::uint32_t index) {
    std::erase_if(pairs, [index](const PairState& p) {
        return std::uint32_t(p.key >> 32) == index || std::uint32_t(p.key & 0xFFFFFFFFu) == index;
    });
}

// Re-inserts a body so that Bullet rebuilds its pairs and filters.
void PhysicsWorld::Impl::reinsert(BodyRecord& r) {
    if (!r.inWorld) return;
    removeFromWorld(r);
    addToWorld(r);
}

// ---------------------------------------------------------------- public API

PhysicsWorld::PhysicsWorld(const WorldSettings& settings) : impl_(std::make_unique<Impl>(settings)) {}
PhysicsWorld::~PhysicsWorld() = default;

const WorldSettings& PhysicsWorld::settings() const { return impl_->settings; }
void PhysicsWorld::setSettings(const WorldSettings& s) {
    impl_->settings = s;
    impl_->applySettings();
}
void PhysicsWorld::setCloth(const ClothParams& c) { impl_->settings.cloth = c; }
void PhysicsWorld::setGravity(Vec3 g) {
    if (!finite(g)) return;
    impl_->settings.gravity = g;
    impl_->world->setGravity(bt(g));
}

void PhysicsWorld::setLayersCollide(int a, int b, bool collide) {
    if (a < 0 || a > 31 || b < 0 || b > 31) {
        spdlog::error("physics: layer out of range ({}, {})", a, b);
        return;
    }
    auto set = [&](int x, int y) {
        if (collide) impl_->layerMask[std::size_t(x)] |= 1u << y;
        else impl_->layerMask[std::size_t(x)] &= ~(1u << y);
    };
    bool before = layersCollide(a, b);
    set(a, b);
    set(b, a);
    if (before == collide) return;
    for (auto& r : impl_->bodies)
        if (r.alive && (r.desc.layer == a || r.desc.layer == b)) impl_->reinsert(r);
}
bool PhysicsWorld::layersCollide(int a, int b) const {
    if (a < 0 || a > 31 || b < 0 || b > 31) return false;
    return (impl_->layerMask[std::size_t(a)] >> b) & 1u;
}

BodyId PhysicsWorld::createBody(const BodyDesc& desc) {
    Impl& w = *impl_;
    std::uint32_t index;
    if (!w.freeSlots.empty()) {
        // Reuse the lowest free slot so that creation order stays reproducible.
        auto it = std::min_element(w.freeSlots.begin(), w.freeSlots.end());
        index = *it;
        w.freeSlots.erase(it);
    } else {
        index = std::uint32_t(w.bodies.size());
        w.bodies.emplace_back();
    }
    w.movableStale = true;
    BodyRecord& r = w.bodies[index];
    std::uint32_t gen = r.generation + 1;
    r = BodyRecord{};
    r.generation = gen;
    r.alive = true;
    r.desc = sanitize(desc);
    w.build(r);
    w.addToWorld(r);
    w.liveCount++;
    BodyId id{index, gen};
    setLinearVelocity(id, r.desc.linearVelocity);
    setAngularVelocity(id, r.desc.angularVelocity);
    return id;
}

void PhysicsWorld::destroyBody(BodyId id) {
    BodyRecord* r = impl_->get(id);
    if (!r) return;
    impl_->release(*r);
    impl_->forgetPairs(id.index);
    r->alive = false;
    impl_->movableStale = true;
    impl_->freeSlots.push_back(id.index);
    impl_->liveCount--;
}

bool PhysicsWorld::isValid(BodyId id) const { return impl_->get(id) != nullptr; }
std::size_t PhysicsWorld::bodyCount() const { return impl_->liveCount; }

void PhysicsWorld::setEnabled(BodyId id, bool enabled) {
    BodyRecord* r = impl_->get(id);
    if (!r || r->enabled == enabled) return;
    r->enabled = enabled;
    if (enabled) {
        impl_->addToWorld(*r);
    } else {
        impl_->removeFromWorld(*r);
        impl_->forgetPairs(id.index);
    }
}
bool PhysicsWorld::isEnabled(BodyId id) const {
    const BodyRecord* r = impl_->get(id);
    return r && r->enabled;
}

BodyType PhysicsWorld::type(BodyId id) const {
    const BodyRecord* r = impl_->get(id);
    return r ? r->desc.type : BodyType::Static;
}
void PhysicsWorld::setType(BodyId id, BodyType t) {
    BodyRecord* r = impl_->get(id);
    if (!r || r->desc.type == t) return;
    bool in = r->inWorld;
    impl_->removeFromWorld(*r);
    r->desc.type = t;
    impl_->movableStale = true;
    impl_->applyFlags(*r);
    r->body->forceActivationState(DISABLE_DEACTIVATION);
    if (in) impl_->addToWorld(*r);
}

void PhysicsWorld::setShape(BodyId id, const Shape& s) {
    BodyRecord* r = impl_->get(id);
    if (!r) return;
    btTransform pose = r->body->getWorldTransform();
    btVector3 v = r->body->getLinearVelocity(), av = r->body->getAngularVelocity();
    bool in = r->inWorld;
    bool wasSleeping = !impl_->awake(*r) && r->desc.type == BodyType::Dynamic;
    impl_->release(*r);
    BodyDesc d = r->desc;
    d.shape = s;
    r->desc = sanitize(d);
    r->desc.position = {pose.getOrigin().x(), pose.getOrigin().y(), pose.getOrigin().z()};
    btQuaternion q = pose.getRotation();
    r->desc.rotation = {q.x(), q.y(), q.z(), q.w()};
    impl_->build(*r);
    r->body->setLinearVelocity(v);
    r->body->setAngularVelocity(av);
    if (in) impl_->addToWorld(*r);
    if (wasSleeping) impl_->setAwake(*r, false);
}
Shape PhysicsWorld::shape(BodyId id) const {
    const BodyRecord* r = impl_->get(id);
    return r ? r->desc.shape : Shape{};
}

}  // namespace eb::physics
