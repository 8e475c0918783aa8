#include "game/match/cue/cue_math.h"

#include <algorithm>
#include <cmath>

namespace eb::game::cue {

float aimTurn(Vec2 axes, Vec3 pointerWorld, Vec3 ballPosition) {
    if (std::fabs(axes.x) > std::fabs(axes.y))
        return pointerWorld.y > ballPosition.y ? -axes.x : axes.x;
    return pointerWorld.x < ballPosition.x ? -axes.y : axes.y;
}

float aimSpeedFactor(float distance) {
    return std::min(0.05f * std::max(300.0f * distance, 1.5f), 6.0f);
}

bool mayHitFirst(int n, bool playersHaveTypes, bool ownSolids, bool isServer) {
    if (!playersHaveTypes) return true;
    bool solids = isServer ? ownSolids : !ownSolids;
    return n == 8 || (n <= 7 && solids) || (n >= 9 && !solids);
}

float angleBetweenThreePoints(Vec3 a, Vec3 b, Vec3 c) {
    float r = std::fabs(std::atan2(b.x - c.x, b.y - c.y) - std::atan2(b.x - a.x, b.y - a.y)) * 57.29578f;
    return r >= 360.0f ? r - 360.0f : r;
}

float guideLengthFactor(int cueAim) { return 3.0f + 0.25f * float(cueAim); }

GuideLines guideLines(Vec3 linePos, Vec3 endPosition, Vec3 ball, int cueAim) {
    GuideLines g;
    Vec3 b{ball.x, ball.y, kLineZ};
    Vec3 d = b - endPosition;
    float k = guideLengthFactor(cueAim);
    g.line3From = b;
    g.line3To = {b.x + k * d.x, b.y + k * d.y, kLineZ};
    Vec3 v = d * k;
    Vec3 minus90{v.y, -v.x, 0};
    g.line2From = endPosition;
    Vec3 c{endPosition.x + minus90.x, endPosition.y + minus90.y, kLineZ};
    float a = angleBetweenThreePoints(linePos, endPosition, c);
    if (a < 90.0f || a > 270.0f) {
        Vec3 plus90{-v.y, v.x, 0};
        c = {endPosition.x + plus90.x, endPosition.y + plus90.y, kLineZ};
    }
    g.line2To = c;
    return g;
}

Vec3 aimDirection(Vec3 p, Vec3 q) { return Vec3{p.x - q.x, p.y - q.y, 0}.normalized(); }

Vec3 shotImpulse(Vec3 u, int steps, int cuePower) {
    return u * (float(steps) * (0.03f + 0.001f * float(cuePower + 1)));
}

Vec3 impactOffset(Vec3 t, Vec3 u) {
    Vec3 dir = Vec3{u.x, u.y, 0}.normalized();
    if (dir.sqrLength() == 0) dir = {1, 0, 0};
    Vec3 side{-dir.y, dir.x, 0};   // +y for a shot along +x
    return Vec3{dir.x * t.x + side.x * t.y, dir.y * t.x + side.y * t.y, t.z};
}

float powerHandleY(float restY, float endY, float pressY, float pointerY) {
    float y = restY + (pointerY - pressY);
    float lo = std::min(endY, restY), hi = std::max(endY, restY);
    return std::clamp(y, lo, hi);
}

int powerSteps(float handleY, float restY, float endY) {
    float travel = endY - restY;
    if (travel == 0) return 0;
    float f = std::fabs((handleY - restY) / travel) * float(kMaxSteps);
    return int(f);   // truncated, never rounded up
}

float powerIndicatorGrey(float handleY, float restY) {
    return (std::fabs(handleY - restY) * 45.0f + 80.0f) / 255.0f;
}

Vec3 cueRetreatPosition(Vec3 start, Vec3 retreat, float restY, float handleY) {
    float pull = (restY - handleY) * kCueRetreatFactor;
    Vec3 path = retreat - start;
    float len = path.length();
    if (len <= 1e-5f || pull <= 0) return start;
    if (pull >= len) return retreat;
    return start + path * (pull / len);
}

Vec3 spinMarkerPosition(Vec3 p, Vec3 centre, float markerZ) {
    Vec3 d{p.x - centre.x, p.y - centre.y, markerZ - centre.z};
    if (d.length() > kSpinMarkerRadius) {
        Vec3 flat = Vec3{p.x - centre.x, p.y - centre.y, 0}.normalized();
        return {centre.x + kSpinMarkerRadius * flat.x, centre.y + kSpinMarkerRadius * flat.y, markerZ};
    }
    return {p.x, p.y, markerZ};
}

Vec3 spinOffset(Vec3 small, Vec3 rest) {
    return {0, (small.x - rest.x) / kSpinDivisor, (small.y - rest.y) / kSpinDivisor};
}

}  // namespace eb::game::cue
