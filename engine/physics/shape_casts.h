#pragma once
// Exact sweeps of a sphere (a ray when the radius is 0) against spheres and
// oriented boxes, and overlap tests. Used by the world's queries, so that an
// aim line ends exactly where the moving ball would first touch.
#include "platform/math.h"

namespace eb::physics::geom {

struct Sweep {
    enum class Kind { Miss, Hit, StartsInside };
    Kind kind = Kind::Miss;
    float distance = 0;   // along the unit direction
    Vec3 point;           // on the target's surface
    Vec3 normal;          // target's surface normal at the point
};

// A sphere of radius r starting at `origin` and moving along the unit vector
// `dir` for at most maxDistance. A start that already overlaps the target
// gives StartsInside; touching is not overlapping, and neither is the hair of
// overlap of two bodies resting against each other (under 0.5% of the radius):
// moving into such a target hits it at distance 0.
Sweep sweepSphere(Vec3 origin, Vec3 dir, float r, float maxDistance, Vec3 centre, float radius);
Sweep sweepBox(Vec3 origin, Vec3 dir, float r, float maxDistance, Vec3 centre, Quat rotation, Vec3 halfExtents);

// Distance from a point to the surface of a box (0 inside).
float distanceToBox(Vec3 p, Vec3 centre, Quat rotation, Vec3 halfExtents);

}  // namespace eb::physics::geom
