// The formulas of aiming, power, spin and the strike.
#include <gtest/gtest.h>

#include <cmath>

#include "game/match/cue/cue_math.h"

namespace eb::game::cue {
namespace {

TEST(AimTurn, FollowsTheFingerAroundTheBall) {
    const Vec3 ball{1, 1, 0};
    struct Case { Vec2 axes; Vec3 pointer; float expected; const char* what; };
    const Case cases[] = {
        {{2, 1}, {1, 3, 0}, -2, "horizontal drag above the ball turns one way"},
        {{2, 1}, {1, -3, 0}, 2, "the same drag below the ball turns the other way"},
        {{-2, 1}, {1, -3, 0}, -2, "leftwards below"},
        {{1, 3}, {-2, 1, 0}, -3, "vertical drag left of the ball is negated"},
        {{1, 3}, {4, 1, 0}, 3, "vertical drag right of the ball"},
        {{2, -2}, {4, 1, 0}, -2, "equal movements use the vertical one"},
        {{0, 0}, {4, 4, 0}, 0, "a still pointer does not turn"},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(aimTurn(c.axes, c.pointer, ball), c.expected) << c.what;
}

TEST(AimSpeedFactor, FloorScaleAndCeiling) {
    struct Case { float d, factor; };
    const Case cases[] = {{0, 0.075f}, {0.004f, 0.075f}, {0.005f, 0.075f}, {0.01f, 0.15f}, {0.2f, 3.0f}, {0.4f, 6.0f}, {5, 6.0f}};
    for (const auto& c : cases) EXPECT_NEAR(aimSpeedFactor(c.d), c.factor, 1e-5f) << "d = " << c.d;
}

TEST(MayHitFirst, GroupsOnBothDevices) {
    struct Case { int n; bool types, ownSolids, isServer, allowed; };
    const Case cases[] = {
        {3, false, false, true, true},  {12, false, true, false, true},   // open table: anything
        {3, true, true, true, true},    {12, true, true, true, false},    // solids player
        {3, true, false, true, false},  {12, true, false, true, true},    // stripes player
        {8, true, true, true, true},    {8, true, false, true, true},     // the eight ball always shows the lines
        {3, true, true, false, false},  {12, true, true, false, true},    // watcher: the shooter has the other group
    };
    for (const auto& c : cases)
        EXPECT_EQ(mayHitFirst(c.n, c.types, c.ownSolids, c.isServer), c.allowed)
            << "ball " << c.n << " types " << c.types << " solids " << c.ownSolids << " server " << c.isServer;
}

TEST(AngleBetweenThreePoints, DegreesAtTheMiddlePoint) {
    struct Case { Vec3 a, b, c; float deg; };
    const Case cases[] = {
        {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 180},
        {{-1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 90},
        {{-1, 0, 0}, {0, 0, 0}, {0, -1, 0}, 90},
        {{-1, 0, 0}, {0, 0, 0}, {-1, 1, 0}, 45},
        {{-1, 0.3f, 0}, {0, 0, 0}, {0.1f, 1, 0}, 280.9886f},   // beyond 270: the flip case of the guide
    };
    for (const auto& c : cases) {
        float a = angleBetweenThreePoints(c.a, c.b, c.c);
        EXPECT_GE(a, 0.0f);
        EXPECT_LT(a, 360.0f);
        EXPECT_NEAR(a, c.deg, 1e-3f) << c.c.x << "," << c.c.y;
    }
}

TEST(GuideLines, DeflectionIsForwardAndPerpendicular) {
    // The cue ball travels along +x from the origin and meets the ball at a cut.
    const Vec3 linePos{0, 0, kLineZ};
    for (float cutY : {0.2f, -0.2f, 0.35f, -0.05f}) {
        Vec3 end{2, 0, kLineZ};
        Vec3 ball{2 + std::sqrt(0.16f - cutY * cutY), cutY, -0.24f};
        GuideLines g = guideLines(linePos, end, ball, 0);
        Vec3 centres = Vec3{ball.x, ball.y, kLineZ} - end;
        Vec3 l3 = g.line3To - g.line3From, l2 = g.line2To - g.line2From;
        EXPECT_NEAR(Vec3::dot(l3.normalized(), centres.normalized()), 1.0f, 1e-5f) << "object ball along the centres";
        EXPECT_NEAR(l3.length(), 3 * centres.length(), 1e-4f);
        EXPECT_NEAR(Vec3::dot(l2, centres), 0.0f, 1e-5f) << "cue ball path perpendicular";
        EXPECT_GT(l2.x, 0.0f) << "cue ball path points forward, cut " << cutY;
        EXPECT_FLOAT_EQ(g.line2From.z, kLineZ);
        EXPECT_FLOAT_EQ(g.line3To.z, kLineZ);
    }
}

TEST(GuideLines, AimRatingLengthensThem) {
    const Vec3 end{2, 0, kLineZ}, ball{2.3f, 0.2f, -0.24f};
    GuideLines a = guideLines({0, 0, kLineZ}, end, ball, 0);
    GuideLines b = guideLines({0, 0, kLineZ}, end, ball, 4);
    float la = (a.line3To - a.line3From).length(), lb = (b.line3To - b.line3From).length();
    EXPECT_NEAR(lb / la, 4.0f / 3.0f, 1e-4f);
    EXPECT_FLOAT_EQ(guideLengthFactor(4), 4.0f);
}

TEST(ShotImpulse, PowerAndCueRating) {
    struct Case { int steps, cuePower; float magnitude; };
    const Case cases[] = {{50, 0, 1.55f}, {1, 0, 0.031f}, {25, 0, 0.775f}, {50, 5, 1.8f}};
    const Vec3 u = Vec3{3, -4, 0}.normalized();
    for (const auto& c : cases) {
        Vec3 f = shotImpulse(u, c.steps, c.cuePower);
        EXPECT_NEAR(f.length(), c.magnitude, 1e-5f);
        EXPECT_NEAR(Vec3::dot(f.normalized(), u), 1.0f, 1e-6f);
    }
}

TEST(AimDirection, PlanarUnitFromDetectorThroughBall) {
    Vec3 u = aimDirection({1, 1, -0.24f}, {0, 1, -1.0f});   // the cue lies at another depth
    EXPECT_NEAR(u.x, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(u.z, 0.0f);
    EXPECT_EQ(aimDirection({1, 1, 0}, {1, 1, 5}), Vec3{});
}

// The spin selector's side offset stays perpendicular to the shot, on the
// shooter's right for a marker right of centre, whatever the direction; the
// height is untouched. For a shot along +x it is the selector's own offset.
TEST(ImpactOffset, SideSpinTurnsWithTheShot) {
    const Vec3 spin = spinOffset({1.2f, 0.6f, 0}, {0, 0, 0});   // marker right and high
    EXPECT_FLOAT_EQ(spin.y, -0.06f);
    EXPECT_FLOAT_EQ(spin.z, -0.03f);
    Vec3 alongX = impactOffset(spin, {1, 0, 0});
    EXPECT_NEAR(alongX.x, spin.x, 1e-7f);
    EXPECT_NEAR(alongX.y, spin.y, 1e-7f);
    for (float deg : {0.0f, 45.0f, 90.0f, 180.0f, 250.0f, 300.0f}) {
        Vec3 u{std::cos(deg * kDeg2Rad), std::sin(deg * kDeg2Rad), 0};
        Vec3 o = impactOffset(spin, u);
        Vec3 right{u.y, -u.x, 0};
        EXPECT_NEAR(Vec3::dot(Vec3{o.x, o.y, 0}, u), 0.0f, 1e-6f) << deg;
        EXPECT_NEAR(Vec3::dot(o, right), 0.06f, 1e-6f) << "on the shooter's right at " << deg;
        EXPECT_FLOAT_EQ(o.z, spin.z);
    }
}

TEST(PowerBar, HandleClampedAtBothEnds) {
    const float rest = 1.5f, end = -1.5f, press = 0.25f;
    struct Case { float pointer, handle; int steps; };
    const Case cases[] = {
        {press + 2.0f, rest, 0},    // pushed above the rest: stays at rest, no power
        {press, rest, 0},
        {press - 1.5f, 0.0f, 25},   // half the travel
        {press - 3.0f, end, 50},
        {press - 9.0f, end, 50},    // dragged past the end: stays at the end
    };
    for (const auto& c : cases) {
        float h = powerHandleY(rest, end, press, c.pointer);
        EXPECT_NEAR(h, c.handle, 1e-5f) << c.pointer;
        EXPECT_EQ(powerSteps(h, rest, end), c.steps) << c.pointer;
    }
    EXPECT_EQ(powerSteps(rest - 3.0f * 0.4999f, rest, end), 24) << "truncated, never rounded up";
    EXPECT_EQ(powerSteps(rest - 3.0f / 60, rest, end), 0) << "less than a fiftieth fires nothing";
    EXPECT_NEAR(powerIndicatorGrey(rest, rest), 80.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(powerIndicatorGrey(rest - 2, rest), 170.0f / 255.0f, 1e-6f);
}

TEST(PowerBar, TableCueRetreatsButNeverPastItsPoint) {
    const Vec3 start{0, 0, -1}, retreat{-1.7f, 0, -1};
    EXPECT_EQ(cueRetreatPosition(start, retreat, 1.6f, 1.6f), start);
    EXPECT_NEAR(cueRetreatPosition(start, retreat, 1.6f, 0.0f).x, -0.8f, 1e-5f);
    EXPECT_EQ(cueRetreatPosition(start, retreat, 1.6f, -9.0f), retreat);
}

TEST(SpinMarker, StaysOnItsCircle) {
    const Vec3 centre{2, 1, -9};
    struct Case { Vec3 pointer; Vec3 expected; };
    const Case cases[] = {
        {{2.5f, 1.5f, 0}, {2.5f, 1.5f, -9}},                       // inside: the pointer itself
        {{2 + 30, 1, 0}, {2 + kSpinMarkerRadius, 1, -9}},          // far right: on the rim
        {{2 - 3, 1 - 4, 0}, {2 - 0.6f * kSpinMarkerRadius, 1 - 0.8f * kSpinMarkerRadius, -9}},
    };
    for (const auto& c : cases) {
        Vec3 m = spinMarkerPosition(c.pointer, centre, -9);
        EXPECT_NEAR(m.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(m.y, c.expected.y, 1e-5f);
        EXPECT_FLOAT_EQ(m.z, -9.0f);
        EXPECT_LE(Vec2::distance({m.x, m.y}, {centre.x, centre.y}), kSpinMarkerRadius + 1e-5f);
    }
}

}  // namespace
}  // namespace eb::game::cue
