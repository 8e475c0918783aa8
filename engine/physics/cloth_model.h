#pragma once
// The cloth of a pool table acting on a ball held on the table plane.
//
// The table plane is x-y and +z points into the table, so the cloth touches a
// ball of radius r at centre + r·n with n = (0, 0, 1). The ball never touches
// a bed in the simulation (its z is frozen); this model supplies the bed.
//
// Per step of length dt, with g the cloth's normal acceleration:
//  * Contact-point velocity u = v + ω × (r·n) (in the plane).
//  * Sliding (|u| above slipSpeed): a friction force -μs·m·g·û acts at the
//    contact point. For a solid sphere (I = 2/5·m·r²) it changes
//        Δv = a,  Δω = (5 / (2r)) · (n × a),  with a = -μs·g·dt·û,
//    which changes u by 7/2·a along -û, so the slip ends after |u| / (3.5·μs·g).
//    The step is clamped so that u reaches zero exactly inside it: a ball
//    struck without spin ends at natural roll with 5/7 of its speed.
//  * Rolling (|u| below slipSpeed): rolling resistance decelerates the speed
//    by μr·g·dt and ω follows v exactly (ω_x = v_y / r, ω_y = -v_x / r).
//  * Spin about z decays by its own friction: a torque μs·m·g·(k·r), the
//    sliding friction acting on an effective contact-patch arm k·r
//    (k = spinFriction, 0.044 by default), so
//        α = τ / I = 5·μs·k·g / (2·r)  (about 7.5 rad/s² for a standard ball).
//  * A rolling ball slower than restSpeed with spin below restSpin stops:
//    v and ω become exactly zero, so every ball comes to rest in finite time.
// Rotation axes frozen on the body (angular factor 0) take no part.
#include "platform/math.h"

namespace eb::physics {

struct ClothParams {
    float gravity = 9.81f;            // world units/s² pressing the ball into the cloth
    float slidingFriction = 0.2f;     // μs, while the contact point slips
    float rollingResistance = 0.01f;  // μr, once rolling
    float spinFriction = 0.044f;      // k: arm of the spin friction as a fraction of the radius
    float slipSpeed = 1e-4f;          // world units/s of contact slip that still count as rolling
    float restSpeed = 0.002f;         // world units/s: a rolling ball below this stops
    float restSpin = 0.05f;           // rad/s: spin below this stops with the ball
    // Values for a world whose unit is `metresPerUnit` metres.
    static ClothParams forScale(float metresPerUnit);
};

inline ClothParams ClothParams::forScale(float metresPerUnit) {
    ClothParams c;
    float m = metresPerUnit > 0 ? metresPerUnit : 1.0f;
    c.gravity = 9.81f / m;
    c.slipSpeed = 1e-4f / m;
    c.restSpeed = 0.002f / m;
    return c;
}

// What the cloth did in a step.
enum class ClothState { Sliding, Rolling, Resting };

// Applies one step of the cloth to the velocity v and angular velocity w of a
// ball of the given radius. angularFactor holds 1 for a free and 0 for a
// frozen rotation axis.
ClothState applyCloth(Vec3& v, Vec3& w, float radius, const ClothParams& cloth, float dt,
                      Vec3 angularFactor = {1, 1, 1});

}  // namespace eb::physics
