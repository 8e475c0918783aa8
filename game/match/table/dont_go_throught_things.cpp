#include "game/match/table/dont_go_throught_things.h"

#include <algorithm>
#include <cmath>

namespace eb::game {

void DontGoThroughtThings::Start() {
    myRigidbody = gameObject().getComponent<Rigidbody>();
    myCollider = gameObject().getComponent<Collider>();
    const Vec3 scale = transform().lossyScale();
    if (auto* sphere = dynamic_cast<SphereCollider*>(myCollider)) {
        radius = sphere->radius() * scale.x;
        // A sphere's bounds are a cube: every half extent is the radius.
        const float m = sphere->radius() * std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
        minimumExtent = m;
    } else if (auto* box = dynamic_cast<BoxCollider*>(myCollider)) {
        const Vec3 s = box->size();
        minimumExtent = std::min({std::fabs(s.x * scale.x), std::fabs(s.y * scale.y), std::fabs(s.z * scale.z)}) / 2;
    }
    sqrMinimumExtent = minimumExtent * minimumExtent;
    previousPosition = myRigidbody ? myRigidbody->position() : transform().position();
}

void DontGoThroughtThings::OnEnable() {
    if (myRigidbody) previousPosition = myRigidbody->position();
}

bool DontGoThroughtThings::isTeleport(Vec3 move, Vec3 velocity, float dt, float radius) {
    // A step moves a ball by the velocity it leaves the step with, times the
    // step; the solver's parting of an overlap adds far less than half a
    // radius. A move that differs from that by more was made by code (a jump
    // made while it rolls, as a replayed snapshot does, included). A contact
    // inside the step can make real motion differ too: the guard then lets
    // that step be, which is the safe side.
    return (move - velocity * dt).length() > 0.5f * radius;
}

void DontGoThroughtThings::FixedUpdate() {
    if (!myRigidbody) return;
    const Vec3 position = myRigidbody->position();
    const Vec3 m = position - previousPosition;
    const float sqr = m.sqrLength();
    if (sqr > sqrMinimumExtent) {
        const float length = std::sqrt(sqr);
        if (isTeleport(m, myRigidbody->velocity(), Time::fixedDeltaTime(), radius)) {
            previousPosition = position;
            return;
        }
        RaycastHit hit;
        if (Physics::sphereCast(previousPosition, radius, m, hit, length, layerMask)) {
            GameObject* other = hit.gameObject();
            if (!hit.collider) return;  // nothing to stand on: keep the old position for the next step
            if (other && other->tag() != gameObject().tag() && !hit.collider->isTrigger()) {
                const Vec3 direction = length > 1e-5f ? m / length : Vec3{};
                myRigidbody->movePosition(previousPosition + direction * hit.distance);
                previousPosition = myRigidbody->position();
                return;
            }
        }
    }
    previousPosition = position;
}

}  // namespace eb::game
