#include "engine/physics/cloth_model.h"

#include <algorithm>
#include <cmath>

namespace eb::physics {

ClothState applyCloth(Vec3& v, Vec3& w, float radius, const ClothParams& cloth, float dt, Vec3 angularFactor) {
    if (!(radius > 0) || !(dt > 0)) return ClothState::Sliding;
    const float r = radius;
    const float g = cloth.gravity;
    const float fx = angularFactor.x, fy = angularFactor.y;
    ClothState state = ClothState::Rolling;

    // Contact-point slip in the plane: u = v + ω × (0, 0, r).
    float ux = v.x + w.y * r;
    float uy = v.y - w.x * r;
    float slip = std::sqrt(ux * ux + uy * uy);

    if (slip > cloth.slipSpeed) {
        state = ClothState::Sliding;
        // Friction change a of v; u changes by a·(1 + 5/2·f) per axis, where f
        // is the freedom of the rotation that couples to that axis.
        float kx = 1.0f + 2.5f * fy, ky = 1.0f + 2.5f * fx;
        float maxDv = cloth.slidingFriction * g * dt;
        float ax = -ux / kx, ay = -uy / ky;  // what ends the slip exactly
        float need = std::sqrt(ax * ax + ay * ay);
        if (need > maxDv) {
            ax = -maxDv * ux / slip;
            ay = -maxDv * uy / slip;
        }
        v.x += ax;
        v.y += ay;
        // Δω = 5/(2r) · (n × a), n × a = (-a_y, a_x, 0).
        w.x += fx * 2.5f / r * -ay;
        w.y += fy * 2.5f / r * ax;
    } else {
        // Rolling: resistance slows the ball, the spin follows the speed.
        float speed = std::sqrt(v.x * v.x + v.y * v.y);
        float slower = std::max(0.0f, speed - cloth.rollingResistance * g * dt);
        float s = speed > 0 ? slower / speed : 0.0f;
        v.x *= s;
        v.y *= s;
        if (fx > 0) w.x = v.y / r;
        if (fy > 0) w.y = -v.x / r;
        speed = slower;
        if (speed < cloth.restSpeed && std::fabs(w.z) < cloth.restSpin) {
            v.x = v.y = 0;
            w = Vec3{};
            return ClothState::Resting;
        }
    }

    // Spin about the vertical: α = 5·μs·k·g / (2r).
    if (angularFactor.z > 0 && w.z != 0) {
        float dw = 2.5f * cloth.slidingFriction * cloth.spinFriction * g / r * dt;
        w.z = w.z > 0 ? std::max(0.0f, w.z - dw) : std::min(0.0f, w.z + dw);
    }
    return state;
}

}  // namespace eb::physics
