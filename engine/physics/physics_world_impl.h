#pragma once
// Internal state of PhysicsWorld, shared by its source files. Bullet types are
// only forward-declared here; Bullet's headers stay in the .cpp files.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/physics/physics_world.h"

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btDbvtBroadphase;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btCollisionShape;
struct btOverlapFilterCallback;
struct btCollisionAlgorithmCreateFunc;

namespace eb::physics {

struct BodyRecord {
    std::uint32_t generation = 0;
    bool alive = false;
    bool enabled = true;
    bool inWorld = false;
    BodyDesc desc;                  // current properties; pose and velocity live in Bullet
    Vec3 localInertia;              // diagonal, for the sleep energy
    btRigidBody* body = nullptr;
    btCollisionShape* shape = nullptr;   // what the body uses (may be a compound)
    btCollisionShape* child = nullptr;   // the offset shape inside a compound
    bool kinematicTarget = false;   // movePosition was called for a kinematic body
    Vec3 targetPosition;
    Vec3 preVelocity;               // going into the current step
    Vec3 clothVelocity, clothSpin;  // before the cloth's part of the current step
    Vec3 stepStart;                 // position going into the current step
    float advanced = 0;             // seconds of motion done before this step (swept contact)
    std::uint32_t sweptInto = 0xFFFFFFFFu;  // the body that the sweep reached
    float sleepTimer = 0;
    bool steppedAwake = false;      // took part in the last step, even if it sleeps again after it
    bool pushed = false;            // parted from an overlap in the last step
    bool placementStale = true;     // moved since the sweep last placed it (see placeAll)
};

// A pair of bodies in contact (or overlapping, for triggers), lower index first.
struct PairState {
    std::uint64_t key = 0;          // (a index << 32) | b index
    bool trigger = false;
    bool operator<(const PairState& o) const { return key < o.key; }
};

// Where a body's shape is for one step's sweeps: centre, rotation, bounds.
struct Placement {
    bool solid = false;
    Vec3 centre;
    Quat rotation;
    bool rotated = false;           // rotation holds the body's rotation (boxes: taken when a sweep needs it)
    std::uint32_t slot = 0;         // its entry in the packed bounds
};

struct PhysicsWorld::Impl {
    Impl(const WorldSettings& s);
    ~Impl();

    WorldSettings settings;
    std::array<std::uint32_t, 32> layerMask{};   // row per layer
    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btOverlapFilterCallback> filter;
    std::unique_ptr<btCollisionAlgorithmCreateFunc> sphereBox;   // see SphereBoxAlgorithm
    std::unique_ptr<btDiscreteDynamicsWorld> world;

    std::vector<BodyRecord> bodies;
    std::vector<std::uint32_t> freeSlots;
    std::size_t liveCount = 0;
    std::vector<PairState> pairs;   // sorted by key
    std::vector<ContactEvent> events;
    std::vector<Placement> placed;  // scratch of the sweep pass
    // Scratch: the bounds of the solid placements, by ascending body index,
    // packed for the sweep's overlap tests.
    struct SolidBounds {
        Vec3 lo, hi;
        std::uint32_t index;
    };
    std::vector<SolidBounds> solid;
    std::vector<std::uint32_t> movingSolids;   // the bodies of `solid` that are not static, ascending
    // The static solids binned on a grid over the x-y plane: per cell, a mask
    // of the slots in `solid` whose bounds reach the cell; and a mask of the
    // other solids' slots. A sweep visits the slots of the cells its bounds
    // cover and of the other solids, in slot order, which is the order of
    // ascending body index in which every solid would be tested: a solid
    // left out has bounds apart from the sweep's, and would be passed over.
    static constexpr int kGridCells = 16;
    struct SweepGrid {
        std::size_t words = 0;              // mask words per cell
        float x0 = 0, y0 = 0, scaleX = 0, scaleY = 0;   // cell = (x - x0) * scaleX
        std::vector<std::uint64_t> cells;   // kGridCells * kGridCells cells, `words` each
        std::vector<std::uint64_t> others;  // the solids that are not static
        std::vector<std::uint64_t> visit;   // scratch of one sweep
    };
    SweepGrid grid;
    void buildGrid();
    // The placements of static bodies stay valid until something is placed
    // or changed (every such change sets `moved`).
    bool placementsFresh = false;
    std::vector<std::uint32_t> fastBodies;  // scratch: awake fast bodies of the step, ascending
    // The bodies that can move (alive and not static), ascending: the only
    // ones that a step's passes change. Listed again at the start of a step
    // after a body was created or destroyed or changed its type.
    std::vector<std::uint32_t> movable;
    bool movableStale = true;
    void listMovable();
    std::uint64_t steps = 0;
    bool moved = true;              // something was placed or changed since the last step

    // Looked up on every access to a body, so kept inline.
    BodyRecord* get(BodyId id) {
        if (id.index >= bodies.size()) return nullptr;
        BodyRecord& r = bodies[id.index];
        return r.alive && r.generation == id.generation ? &r : nullptr;
    }
    const BodyRecord* get(BodyId id) const { return const_cast<Impl*>(this)->get(id); }
    BodyId idOf(std::uint32_t index) const { return {index, bodies[index].generation}; }

    // Bullet objects of one body.
    void build(BodyRecord& r);       // shape + body from r.desc
    void release(BodyRecord& r);
    void addToWorld(BodyRecord& r);
    void removeFromWorld(BodyRecord& r);
    void applyFlags(BodyRecord& r);  // type, trigger, factors, ccd, activation
    void reinsert(BodyRecord& r);    // rebuilds Bullet's pairs and filters
    void forgetPairs(std::uint32_t index);
    void applySettings();

    bool canPair(std::uint32_t a, std::uint32_t b) const {
        if (a >= bodies.size() || b >= bodies.size()) return false;
        const BodyDesc& da = bodies[a].desc;
        const BodyDesc& db = bodies[b].desc;
        if (da.type == BodyType::Static && db.type == BodyType::Static) return false;
        if (da.trigger && db.trigger) return false;
        bool anyDynamic = da.type == BodyType::Dynamic || db.type == BodyType::Dynamic;
        if (!anyDynamic && !da.trigger && !db.trigger) return false;
        return (layerMask[std::size_t(da.layer)] >> db.layer) & 1u;
    }
    bool awake(const BodyRecord& r) const;   // inline in physics_world_bullet.h
    void setAwake(BodyRecord& r, bool awake);

    // Step phases.
    void preStep(float dt);
    void sweepFastBodies(float dt);
    void placeAll();
    bool strikesCushion(const BodyRecord& ball, const BodyRecord& target, Vec3 normal) const;
    void resolveCushion(BodyRecord& r, Vec3 normal, float share, float dt);
    void settleSwept();
    void postStep(float dt);
    void collectEvents();
};

// A sphere held on the table plane, which the cloth acts on.
inline bool isOnCloth(const BodyDesc& d) {
    return d.onCloth && d.type == BodyType::Dynamic && d.shape.type == ShapeType::Sphere &&
           (d.constraints & Freeze::PositionZ);
}

inline std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) {
    return a < b ? (std::uint64_t(a) << 32) | b : (std::uint64_t(b) << 32) | a;
}

}  // namespace eb::physics
