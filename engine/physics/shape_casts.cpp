#include "engine/physics/shape_casts.h"

#include <algorithm>
#include <cmath>

namespace eb::physics::geom {
namespace {

struct D3 {
    double x = 0, y = 0, z = 0;
    double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
D3 d3(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 f3(const D3& v) { return {float(v.x), float(v.y), float(v.z)}; }
double dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Smallest t >= 0 at which |m + t·d| = R while approaching (d unit), or -1.
double enterSphere(const D3& m, const D3& d, double R) {
    double b = dot(m, d);
    double c = dot(m, m) - R * R;
    if (b >= 0) return -1;  // moving away or tangent
    double disc = b * b - c;
    if (disc < 0) return -1;
    double t = -b - std::sqrt(disc);
    return t < 0 ? 0 : t;
}

// 2-D version for the cylinder around a box edge: the plane is (j, k).
double enterCircle(double mx, double my, double dx, double dy, double R) {
    double a = dx * dx + dy * dy;
    if (a < 1e-18) return -1;
    double b = mx * dx + my * dy;
    if (b >= 0) return -1;
    double c = mx * mx + my * my - R * R;
    double disc = b * b - a * c;
    if (disc < 0) return -1;
    double t = (-b - std::sqrt(disc)) / a;
    return t < 0 ? 0 : t;
}

// Bodies at rest against each other overlap a hair (the solver's resting
// penetration, about 1e-4 of the summed radii): a start overlapping by less
// than this share of the radius is a touch, so a ball frozen against the
// caster is hit at once when the cast moves into it.
constexpr double kTouchShare = 5e-3;

}  // namespace

Sweep sweepSphere(Vec3 origin, Vec3 dir, float r, float maxDistance, Vec3 centre, float radius) {
    Sweep out;
    D3 m = d3(origin - centre), d = d3(dir);
    double R = double(r) + double(radius);
    double len = std::sqrt(dot(m, m));
    if (len < R * (1 - kTouchShare)) { out.kind = Sweep::Kind::StartsInside; return out; }
    double t = enterSphere(m, d, R);
    if (t < 0 || t > maxDistance) return out;
    D3 hit{m.x + d.x * t, m.y + d.y * t, m.z + d.z * t};
    double hl = std::sqrt(dot(hit, hit));
    D3 n = hl > 0 ? D3{hit.x / hl, hit.y / hl, hit.z / hl} : D3{-d.x, -d.y, -d.z};
    out.kind = Sweep::Kind::Hit;
    out.distance = float(t);
    out.normal = f3(n);
    out.point = centre + f3(D3{n.x * radius, n.y * radius, n.z * radius});
    return out;
}

Sweep sweepBox(Vec3 origin, Vec3 dir, float r, float maxDistance, Vec3 centre, Quat rotation, Vec3 halfExtents) {
    Sweep out;
    Quat inv = rotation.inverse();
    D3 o = d3(inv * (origin - centre)), d = d3(inv * dir), h = d3(halfExtents);
    const double R = r;

    // Overlap at the start.
    D3 q{std::clamp(o.x, -h.x, h.x), std::clamp(o.y, -h.y, h.y), std::clamp(o.z, -h.z, h.z)};
    D3 off{o.x - q.x, o.y - q.y, o.z - q.z};
    double dist = std::sqrt(dot(off, off));
    bool inside = R > 0 ? dist < R * (1 - kTouchShare)
                        : (std::fabs(o.x) < h.x && std::fabs(o.y) < h.y && std::fabs(o.z) < h.z);
    if (inside) { out.kind = Sweep::Kind::StartsInside; return out; }

    double best = -1;
    D3 bestN;
    auto consider = [&](double t, const D3& n) {
        if (t < 0 || t > maxDistance) return;
        if (best < 0 || t < best) { best = t; bestN = n; }
    };
    const double tol = 1e-9 + 1e-7 * std::max({h.x, h.y, h.z, R});
    const double touchBand = 1e-9 + kTouchShare * R;  // a start this close to the surface touches it
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        // The two faces across axis i, pushed out by R.
        for (int s = -1; s <= 1; s += 2) {
            if (d[i] * s >= 0) continue;  // not approaching this face
            double past = (h[i] + R) - s * o[i];  // > 0: the start is inside this face's plane
            if (past > touchBand) continue;
            double t = past > 0 ? 0 : (s * (h[i] + R) - o[i]) / d[i];
            double pj = o[j] + d[j] * t, pk = o[k] + d[k] * t;
            if (std::fabs(pj) <= h[j] + tol && std::fabs(pk) <= h[k] + tol) {
                D3 n; n[i] = s;
                consider(t, n);
            }
        }
        if (R <= 0) continue;
        // The four edges along axis i: cylinders of radius R.
        for (int sj = -1; sj <= 1; sj += 2)
            for (int sk = -1; sk <= 1; sk += 2) {
                double mj = o[j] - sj * h[j], mk = o[k] - sk * h[k];
                double t = enterCircle(mj, mk, d[j], d[k], R);
                if (t < 0) continue;
                double pi = o[i] + d[i] * t;
                if (std::fabs(pi) > h[i] + tol) continue;
                D3 n;
                n[j] = (mj + d[j] * t) / R;
                n[k] = (mk + d[k] * t) / R;
                consider(t, n);
            }
    }
    if (R > 0) {
        // The eight corners: spheres of radius R.
        for (int c = 0; c < 8; ++c) {
            D3 corner{(c & 1) ? h.x : -h.x, (c & 2) ? h.y : -h.y, (c & 4) ? h.z : -h.z};
            D3 m{o.x - corner.x, o.y - corner.y, o.z - corner.z};
            double t = enterSphere(m, d, R);
            if (t < 0) continue;
            D3 n{(m.x + d.x * t) / R, (m.y + d.y * t) / R, (m.z + d.z * t) / R};
            consider(t, n);
        }
    }
    if (best < 0) return out;

    D3 c{o.x + d.x * best, o.y + d.y * best, o.z + d.z * best};
    D3 p{std::clamp(c.x, -h.x, h.x), std::clamp(c.y, -h.y, h.y), std::clamp(c.z, -h.z, h.z)};
    double nl = std::sqrt(dot(bestN, bestN));
    if (nl > 0) bestN = {bestN.x / nl, bestN.y / nl, bestN.z / nl};
    out.kind = Sweep::Kind::Hit;
    out.distance = float(best);
    out.normal = rotation * f3(bestN);
    out.point = centre + rotation * f3(p);
    return out;
}

float distanceToBox(Vec3 p, Vec3 centre, Quat rotation, Vec3 halfExtents) {
    Vec3 l = rotation.inverse() * (p - centre);
    Vec3 q{std::clamp(l.x, -halfExtents.x, halfExtents.x), std::clamp(l.y, -halfExtents.y, halfExtents.y),
           std::clamp(l.z, -halfExtents.z, halfExtents.z)};
    return (l - q).length();
}

}  // namespace eb::physics::geom
