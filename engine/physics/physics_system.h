#pragma once
// The physics system of the engine: every Collider component is a body of a
// PhysicsWorld. The first collider of an object with a Rigidbody carries the
// rigid body (dynamic or kinematic); other colliders are static, or kinematic
// followers of their object when it has a Rigidbody.
//
// Each fixed step:
//  1. transforms moved by game code (and layer changes) are pushed into the
//     world: a moved body is teleported there and woken;
//  2. the world steps once;
//  3. awake rigid bodies write their pose back to their transforms (sleeping
//     ones cost nothing);
//  4. the step's events go to the behaviours of both objects, in the world's
//     deterministic order: OnCollisionEnter, OnTriggerEnter, OnTriggerExit.
#include <memory>
#include <vector>

#include "engine/core/engine_internal.h"
#include "engine/physics/physics_world.h"
#include "platform/engine.h"

namespace eb::physics {

class PhysicsSystem;

// What the system keeps for one collider (the Collider's physicsHandle).
struct ColliderState {
    PhysicsSystem* system = nullptr;
    Collider* collider = nullptr;
    BodyId body;
    bool primary = false;           // carries the object's Rigidbody
    Rigidbody* rigidbody = nullptr; // that Rigidbody, while primary
    std::uint64_t version = 0;      // transform version last synced
    int layer = -1;                 // the object's layer when last synced into an enabled body (-1: never)
    int seenLayer = -1;             // the object's layer when syncIn last looked at it (-1: look again)
    bool wasAwake = false;
    bool shared = false;            // its object has another collider, which moves with it
};

class PhysicsSystem : public EngineSystem, public PointerRaycaster {
public:
    PhysicsSystem();
    ~PhysicsSystem() override;

    PhysicsWorld& world() { return *world_; }
    const PhysicsWorld& world() const { return *world_; }
    static PhysicsSystem* of(Engine& engine) { return engine.system<PhysicsSystem>(); }

    // EngineSystem
    void onComponentAdded(Component& c) override;
    void onComponentRemoved(Component& c) override;
    void onEnabledChanged(Component& c) override;
    void onActiveChanged(GameObject& o) override;
    void fixedStep(float dt) override;

    // PointerRaycaster
    bool pointerRaycast(Vec3 origin, Vec3 direction, float maxDistance, RaycastHit& hit) override;

    ClothSettings cloth() const { return cloth_; }
    void setCloth(const ClothSettings& c);
    Collider* colliderOf(BodyId id) const;

    // Component side (called by the component members).
    void rebuild(GameObject& object);           // a collider or rigid body property that needs a new body
    void refreshShape(ColliderState& s);        // radius, size, centre, scale
    // The collider is going away; with objectAlive false its object is being
    // destroyed and must not be looked at.
    void forget(Collider& c, bool objectAlive = true);
    BodyDesc describe(const Collider& c, bool primary) const;

private:
    void create(Collider& c);
    void syncIn();
    void syncOut();
    void dispatch(const std::vector<ContactEvent>& events);
    void updateEnabled(ColliderState& s);
    void attachRigidbody(ColliderState& s, Rigidbody* rb);
    Collider* firstCollider(const GameObject& o) const;

    std::unique_ptr<PhysicsWorld> world_;
    std::vector<std::unique_ptr<ColliderState>> states_;   // creation order
    // The count of transform changes when syncOut ended, and whether every
    // transform it moved was its collider's alone (no other collider on the
    // object, no children): then, with the count unchanged at the next
    // syncIn, no transform has moved away from its body.
    std::uint64_t syncedChanges_ = 0;
    bool syncedAlone_ = false;
    // The states that carry a Rigidbody (the bodies syncOut reads), in
    // creation order; listed again after a rigid body was attached or removed.
    std::vector<ColliderState*> carriers_;
    bool carriersStale_ = true;
    void syncInOne(ColliderState& s, int layer);
    ClothSettings cloth_;
};

}  // namespace eb::physics
