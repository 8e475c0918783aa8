// Exact sphere sweeps against boxes (faces, edges, corners, rotated) and spheres.
#include <gtest/gtest.h>
#include <algorithm>

#include <cmath>

#include "engine/physics/shape_casts.h"

namespace eb::physics::geom {
namespace {

using Kind = Sweep::Kind;

struct BoxCase {
    const char* name;
    Vec3 origin, dir;
    float r;
    Kind kind;
    float distance;
    Vec3 normal;
    float rotationZ = 0;  // degrees
};

class BoxSweep : public ::testing::TestWithParam<BoxCase> {};

TEST_P(BoxSweep, HitsAtTheExactDistance) {
    const BoxCase c = GetParam();
    Quat rot = Quat::angleAxis(c.rotationZ, {0, 0, 1});
    Sweep s = sweepBox(c.origin, c.dir.normalized(), c.r, 100, {0, 0, 0}, rot, {1, 1, 1});
    ASSERT_EQ(s.kind, c.kind);
    if (c.kind != Kind::Hit) return;
    EXPECT_NEAR(s.distance, c.distance, 1e-5f);
    EXPECT_NEAR(s.normal.x, c.normal.x, 1e-4f);
    EXPECT_NEAR(s.normal.y, c.normal.y, 1e-4f);
    EXPECT_NEAR(s.normal.z, c.normal.z, 1e-4f);
    // The reported point is on the box, one radius from the swept centre
    // (less the hair of a start resting against it).
    Vec3 centre = c.origin + c.dir.normalized() * s.distance;
    EXPECT_NEAR((centre - s.point).length(), std::min(c.r, distanceToBox(centre, {0, 0, 0}, rot, {1, 1, 1})), 1e-4f);
    EXPECT_NEAR(distanceToBox(s.point, {0, 0, 0}, rot, {1, 1, 1}), 0, 1e-5f);
}

const float kEdge = 5 - 1 - std::sqrt(0.25f - 0.04f);
const float kCorner = 5 - 1 - std::sqrt(0.25f - 0.08f);
const float kInvSqrt2 = 0.70710678f;

INSTANTIATE_TEST_SUITE_P(
    Cases, BoxSweep,
    ::testing::Values(
        BoxCase{"ray_face", {-5, 0, 0}, {1, 0, 0}, 0, Kind::Hit, 4, {-1, 0, 0}},
        BoxCase{"sphere_face", {-5, 0.3f, 0}, {1, 0, 0}, 0.5f, Kind::Hit, 3.5f, {-1, 0, 0}},
        BoxCase{"sphere_edge", {-5, 1.2f, 0}, {1, 0, 0}, 0.5f, Kind::Hit, kEdge, {-std::sqrt(0.21f) / 0.5f, 0.4f, 0}},
        BoxCase{"sphere_corner", {-5, 1.2f, 1.2f}, {1, 0, 0}, 0.5f, Kind::Hit, kCorner,
                {-std::sqrt(0.17f) / 0.5f, 0.4f, 0.4f}},
        BoxCase{"passes_by", {-5, 1.6f, 0}, {1, 0, 0}, 0.5f, Kind::Miss, 0, {}},
        BoxCase{"moving_away", {-5, 0, 0}, {-1, 0, 0}, 0.5f, Kind::Miss, 0, {}},
        BoxCase{"starts_inside", {0.5f, 0, 0}, {1, 0, 0}, 0.5f, Kind::StartsInside, 0, {}},
        BoxCase{"starts_overlapping", {-1.2f, 0, 0}, {1, 0, 0}, 0.5f, Kind::StartsInside, 0, {}},
        BoxCase{"touching_moving_in", {-1.5f, 0, 0}, {1, 0, 0}, 0.5f, Kind::Hit, 0, {-1, 0, 0}},
        BoxCase{"touching_moving_out", {-1.5f, 0, 0}, {-1, 0, 0}, 0.5f, Kind::Miss, 0, {}},
        // A ball resting against a cushion sinks into it a hair: still a touch.
        BoxCase{"resting_moving_in", {-1.4995f, 0, 0}, {1, 0, 0}, 0.5f, Kind::Hit, 0, {-1, 0, 0}},
        BoxCase{"resting_moving_out", {-1.4995f, 0, 0}, {-1, 0, 0}, 0.5f, Kind::Miss, 0, {}},
        BoxCase{"rotated_edge", {-5, 0, 0}, {1, 0, 0}, 0, Kind::Hit, 5 - std::sqrt(2.0f), {-kInvSqrt2, -kInvSqrt2, 0}, 45}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SphereSweep, HitsMissesAndStartsInside) {
    Sweep s = sweepSphere({0, 0, 0}, {1, 0, 0}, 1, 10, {5, 1, 0}, 1);
    ASSERT_EQ(s.kind, Kind::Hit);
    EXPECT_NEAR(s.distance, 5 - std::sqrt(3.0f), 1e-5f);
    EXPECT_NEAR((s.point - Vec3{5, 1, 0}).length(), 1, 1e-5f);
    EXPECT_EQ(sweepSphere({0, 0, 0}, {1, 0, 0}, 1, 2, {5, 1, 0}, 1).kind, Kind::Miss) << "beyond max distance";
    EXPECT_EQ(sweepSphere({0, 0, 0}, {1, 0, 0}, 1, 10, {5, 2.5f, 0}, 1).kind, Kind::Miss);
    EXPECT_EQ(sweepSphere({0, 0, 0}, {1, 0, 0}, 1, 10, {0.5f, 0, 0}, 1).kind, Kind::StartsInside);
    EXPECT_EQ(sweepSphere({0, 0, 0}, {1, 0, 0}, 0, 10, {0, 0, 0}, 1).kind, Kind::StartsInside) << "a ray from inside";
    Sweep touch = sweepSphere({0, 0, 0}, {1, 0, 0}, 1, 10, {2, 0, 0}, 1);
    EXPECT_EQ(touch.kind, Kind::Hit);
    EXPECT_EQ(touch.distance, 0);
    // Two balls at rest against each other overlap a hair: a cast from one
    // into the other hits it at once, one away from it misses.
    const float resting = 2 * (1 - 1e-4f);
    Sweep frozen = sweepSphere({0, 0, 0}, {0.6f, 0.8f, 0}, 1, 10, {0, resting, 0}, 1);
    EXPECT_EQ(frozen.kind, Kind::Hit);
    EXPECT_EQ(frozen.distance, 0);
    EXPECT_EQ(sweepSphere({0, 0, 0}, {0.6f, -0.8f, 0}, 1, 10, {0, resting, 0}, 1).kind, Kind::Miss);
    EXPECT_EQ(sweepSphere({0, 0, 0}, {0, 1, 0}, 1, 10, {0, 1.98f, 0}, 1).kind, Kind::StartsInside) << "1% overlap";
}

}  // namespace
}  // namespace eb::physics::geom
