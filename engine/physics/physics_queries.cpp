// The Physics:: functions of platform/engine.h, answered by the physics
// system of the current engine, and the system's factory.
#include <spdlog/spdlog.h>

#include "engine/physics/physics_system.h"

namespace eb {
namespace {

physics::PhysicsSystem* current() {
    if (!Engine::hasCurrent()) return nullptr;
    auto* s = physics::PhysicsSystem::of(Engine::current());
    if (!s) spdlog::warn("physics: no physics system in this engine");
    return s;
}

bool fill(physics::PhysicsSystem& sys, const std::optional<physics::Hit>& h, RaycastHit& hit) {
    if (!h) return false;
    Collider* c = sys.colliderOf(h->body);
    if (!c) return false;
    hit = RaycastHit{c, h->point, h->normal, h->distance};
    return true;
}

}  // namespace

std::unique_ptr<EngineSystem> makePhysicsSystem() { return std::make_unique<physics::PhysicsSystem>(); }

namespace Physics {

bool sphereCast(Vec3 origin, float radius, Vec3 direction, RaycastHit& hit, float maxDistance, LayerMask layerMask) {
    auto* sys = current();
    return sys && fill(*sys, sys->world().sphereCast(origin, radius, direction, maxDistance, layerMask), hit);
}

bool raycast(Vec3 origin, Vec3 direction, RaycastHit& hit, float maxDistance, LayerMask layerMask) {
    auto* sys = current();
    return sys && fill(*sys, sys->world().raycast(origin, direction, maxDistance, layerMask), hit);
}

bool checkSphere(Vec3 centre, float radius, LayerMask layerMask, const Collider* ignore) {
    auto* sys = current();
    if (!sys) return false;
    for (physics::BodyId id : sys->world().overlapSphere(centre, radius, layerMask))
        if (sys->colliderOf(id) != ignore) return true;
    return false;
}

void ignoreLayerCollision(int layerA, int layerB, bool ignore) {
    if (auto* sys = current()) sys->world().setLayersCollide(layerA, layerB, !ignore);
}

bool getIgnoreLayerCollision(int layerA, int layerB) {
    auto* sys = current();
    return sys && !sys->world().layersCollide(layerA, layerB);
}

ClothSettings cloth() {
    auto* sys = current();
    return sys ? sys->cloth() : ClothSettings{};
}

void setCloth(const ClothSettings& c) {
    if (auto* sys = current()) sys->setCloth(c);
}

}  // namespace Physics
}  // namespace eb
