#pragma once
// The parts of PhysicsWorld::Impl that read Bullet's objects and are used on
// every step, inline: for the world's source files, which include Bullet.
#include <btBulletDynamicsCommon.h>

#include "engine/physics/physics_world_impl.h"

namespace eb::physics {

inline bool PhysicsWorld::Impl::awake(const BodyRecord& r) const {
    if (!r.body || !r.inWorld) return false;
    if (r.desc.type == BodyType::Static) return false;
    if (r.desc.type == BodyType::Kinematic) return true;
    return r.body->getActivationState() != ISLAND_SLEEPING;
}

}  // namespace eb::physics
