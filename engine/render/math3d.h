#pragma once
// Column-major 4x4 matrices for the renderer (private to engine/render).
#include <cmath>

#include "engine/render/draw_list.h"
#include "platform/math.h"

namespace eb::render {

struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float& at(int row, int col) { return m[col * 4 + row]; }
    float at(int row, int col) const { return m[col * 4 + row]; }

    Mat4 operator*(const Mat4& o) const {
        Mat4 r;
        for (int c = 0; c < 4; ++c)
            for (int rr = 0; rr < 4; ++rr) {
                float s = 0;
                for (int k = 0; k < 4; ++k) s += at(rr, k) * o.at(k, c);
                r.at(rr, c) = s;
            }
        return r;
    }
    Vec3 transformPoint(Vec3 p) const {
        return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
                at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
                at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
    }

    static Mat4 translation(Vec3 t) {
        Mat4 r;
        r.at(0, 3) = t.x; r.at(1, 3) = t.y; r.at(2, 3) = t.z;
        return r;
    }
    static Mat4 rotation(Quat q) {
        Mat4 r;
        float x = q.x, y = q.y, z = q.z, w = q.w;
        r.at(0, 0) = 1 - 2 * (y * y + z * z); r.at(0, 1) = 2 * (x * y - w * z);     r.at(0, 2) = 2 * (x * z + w * y);
        r.at(1, 0) = 2 * (x * y + w * z);     r.at(1, 1) = 1 - 2 * (x * x + z * z); r.at(1, 2) = 2 * (y * z - w * x);
        r.at(2, 0) = 2 * (x * z - w * y);     r.at(2, 1) = 2 * (y * z + w * x);     r.at(2, 2) = 1 - 2 * (x * x + y * y);
        return r;
    }
    static Mat4 scale(Vec3 s) {
        Mat4 r;
        r.at(0, 0) = s.x; r.at(1, 1) = s.y; r.at(2, 2) = s.z;
        return r;
    }
    static Mat4 pose(const Pose& p) { return translation(p.position) * rotation(p.rotation) * scale(p.scale); }
    // Maps x in [l, r], y in [b, t], z in [n, f] to the GL clip cube (z grows away).
    static Mat4 ortho(float l, float r, float b, float t, float n, float f) {
        Mat4 o;
        o.at(0, 0) = 2 / (r - l); o.at(0, 3) = -(r + l) / (r - l);
        o.at(1, 1) = 2 / (t - b); o.at(1, 3) = -(t + b) / (t - b);
        o.at(2, 2) = 2 / (f - n); o.at(2, 3) = -(f + n) / (f - n);
        return o;
    }
};

inline Quat normalizedQuat(Quat q) {
    float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(l > 1e-8f) || !std::isfinite(l)) return Quat{};
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

// World to clip space of an orthographic view of `aspect` (width / height).
inline Mat4 viewProjection(const View& v, float aspect) {
    float h = v.orthographicSize > 1e-6f ? v.orthographicSize : 1e-6f;
    float w = h * aspect;
    Mat4 proj = Mat4::ortho(-w, w, -h, h, v.nearClip, v.farClip);
    Mat4 view = Mat4::rotation(normalizedQuat(v.rotation).inverse()) * Mat4::translation(-v.position);
    return proj * view;
}

}  // namespace eb::render
