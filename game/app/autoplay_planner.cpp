#include "game/app/autoplay_planner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "game/match/table/table_layout.h"

namespace eb::game::autoplay {

namespace {

using namespace table;

constexpr float kDiameter = 2 * kBallRadius;
constexpr float kPathMargin = 0.03f;       // extra room beside a path
constexpr float kPlaceMargin = 0.07f;      // extra room around a placed cue ball
constexpr float kMaxCutDegrees = 72.0f;
constexpr float kMaxSidePocketDegrees = 38.0f;  // from square to the side cushion

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
Vec2 unit(Vec2 v) {
    float l = length(v);
    return l > 1e-6f ? Vec2{v.x / l, v.y / l} : Vec2{1, 0};
}
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

float segmentDistance(Vec2 a, Vec2 b, Vec2 q) {
    Vec2 ab = b - a;
    float l2 = dot(ab, ab);
    float t = l2 > 0 ? std::clamp(dot(q - a, ab) / l2, 0.0f, 1.0f) : 0.0f;
    return length(q - (a + ab * t));
}

bool onSurface(Vec2 p) {
    return p.x >= kCueBallMinX && p.x <= kCueBallMaxX && p.y >= kNoseBottom + kBallRadius && p.y <= kNoseTop - kBallRadius;
}

// No object ball other than those skipped lies across the path of a ball from a to b.
bool pathClear(const TableView& view, Vec2 a, Vec2 b, int skipA, int skipB) {
    for (int n = 1; n < 16; ++n) {
        if (n == skipA || n == skipB || !view.balls[std::size_t(n)]) continue;
        if (segmentDistance(a, b, *view.balls[std::size_t(n)]) < kDiameter + kPathMargin) return false;
    }
    return true;
}

struct Candidate {
    float cost = std::numeric_limits<float>::max();
    ShotPlan plan;
};

int power(float cueTravel, float objectTravel, float cutCos) {
    float p = 11.0f + 3.2f * cueTravel + 5.0f * objectTravel / std::max(cutCos, 0.3f);
    return std::clamp(int(std::lround(p)), 12, 44);
}

// A pot of ball n into pocket k from cue-ball position c; cost when possible.
std::optional<Candidate> potFrom(const TableView& view, Vec2 c, int n, int k) {
    const Vec2 b = *view.balls[std::size_t(n)];
    const Vec2 t = pocketAim(k);
    const Vec2 toPocket = unit(t - b);
    const Vec2 ghost = b - toPocket * kDiameter;
    if (!onSurface(ghost)) return std::nullopt;
    if (k == 2 || k == 5) {
        float fromSquare = std::acos(std::min(1.0f, std::fabs(toPocket.y))) * kRad2Deg;
        if (fromSquare > kMaxSidePocketDegrees) return std::nullopt;
    }
    const Vec2 toGhost = ghost - c;
    const float cueTravel = length(toGhost);
    if (cueTravel < 1e-3f) return std::nullopt;
    const float cutCos = dot(unit(toGhost), toPocket);
    if (cutCos < std::cos(kMaxCutDegrees * kDeg2Rad)) return std::nullopt;
    if (!pathClear(view, c, ghost, n, 0) || !pathClear(view, b, t, n, 0)) return std::nullopt;
    // The cue ball must reach the ghost spot before it touches the ball.
    if (segmentDistance(c, ghost, b) < kDiameter - 1e-3f) return std::nullopt;
    const float objectTravel = length(t - b);
    Candidate out;
    out.cost = 0.35f * cueTravel + objectTravel + 2.5f * (1.0f / cutCos - 1.0f);
    out.plan.aimPoint = ghost;
    out.plan.targetBall = n;
    out.plan.pocket = k;
    out.plan.callPocket = k;
    out.plan.potLine = true;
    out.plan.power = power(cueTravel, objectTravel, cutCos);
    return out;
}

int nearestPocket(Vec2 p) {
    int best = 1;
    float bestD = std::numeric_limits<float>::max();
    for (const Pocket& pocket : kPockets) {
        float d = length(Vec2{pocket.hole.x, pocket.hole.y} - p);
        if (d < bestD) {
            bestD = d;
            best = pocket.number;
        }
    }
    return best;
}

ShotPlan breakShot(const TableView& view, std::mt19937& rng) {
    ShotPlan plan;
    std::uniform_real_distribution<float> spread(-0.5f, 0.5f);
    if (view.ballInHand) {
        Vec2 place{-3.9f, kCenterY + spread(rng)};
        if (placementAllowed(view, place)) plan.placeCueBall = place;
    }
    // The head ball of the rack: the object ball nearest the foot spot.
    int head = 0;
    float bestD = std::numeric_limits<float>::max();
    for (int n = 1; n < 16; ++n) {
        if (!view.balls[std::size_t(n)]) continue;
        float d = length(*view.balls[std::size_t(n)] - Vec2{kFootSpot.x, kFootSpot.y});
        if (d < bestD) {
            bestD = d;
            head = n;
        }
    }
    plan.targetBall = head;
    plan.aimPoint = head ? *view.balls[std::size_t(head)] : Vec2{kFootSpot.x, kFootSpot.y};
    plan.callPocket = nearestPocket(plan.aimPoint);
    plan.power = 50;
    return plan;
}

}  // namespace

Vec2 pocketAim(int pocket) {
    const Pocket& p = kPockets[std::size_t(std::clamp(pocket, 1, 6) - 1)];
    // Between the mouth and the hole: deep enough to drop, clear of the jaws.
    return {p.mouth.x + 0.6f * (p.hole.x - p.mouth.x), p.mouth.y + 0.6f * (p.hole.y - p.mouth.y)};
}

std::vector<int> legalTargets(const TableView& view) {
    std::vector<int> out;
    auto on = [&](int n) { return bool(view.balls[std::size_t(n)]); };
    if (view.openTable) {
        for (int n = 1; n < 16; ++n)
            if (n != 8 && on(n)) out.push_back(n);
    } else {
        const int from = view.ownSolids ? 1 : 9, to = view.ownSolids ? 7 : 15;
        for (int n = from; n <= to; ++n)
            if (on(n)) out.push_back(n);
    }
    if (out.empty() && on(8)) out.push_back(8);
    return out;
}

bool placementAllowed(const TableView& view, Vec2 p) {
    const float maxX = view.breakShot ? kCueBallMaxXBeforeBreak : kCueBallMaxX;
    if (p.x < kCueBallMinX || p.x > maxX || p.y < kCueBallMinY || p.y > kCueBallMaxY) return false;
    for (int n = 1; n < 16; ++n)
        if (view.balls[std::size_t(n)] && length(*view.balls[std::size_t(n)] - p) < kDiameter + kPlaceMargin) return false;
    return true;
}

ShotPlan planShot(const TableView& view, std::mt19937& rng) {
    if (view.breakShot) return breakShot(view, rng);
    const std::vector<int> targets = legalTargets(view);
    std::uniform_real_distribution<float> jitter(0.0f, 0.05f);
    Candidate best;

    if (view.ballInHand) {
        // Put the cue ball behind a ball, on its line to a pocket.
        for (int n : targets)
            for (const Pocket& pocket : kPockets) {
                const Vec2 b = *view.balls[std::size_t(n)];
                const Vec2 back = unit(b - pocketAim(pocket.number));
                for (float d : {0.8f, 1.3f, 2.0f, 2.8f}) {
                    const Vec2 place = b + back * (kDiameter + d);
                    if (!placementAllowed(view, place)) continue;
                    TableView placed = view;
                    placed.balls[0] = place;
                    if (auto c = potFrom(placed, place, n, pocket.number)) {
                        c->cost += 0.15f * d + jitter(rng);
                        if (c->cost < best.cost) {
                            best = *c;
                            best.plan.placeCueBall = place;
                        }
                    }
                }
            }
        if (best.plan.potLine) return best.plan;
    }

    if (const auto& cue = view.balls[0]) {
        for (int n : targets)
            for (const Pocket& pocket : kPockets)
                if (auto c = potFrom(view, *cue, n, pocket.number)) {
                    c->cost += jitter(rng);
                    if (c->cost < best.cost) best = *c;
                }
        if (best.plan.potLine) return best.plan;
    }

    // No line to a pocket: a full hit on the nearest legal ball that can be reached.
    ShotPlan plan;
    Vec2 cue = view.balls[0].value_or(Vec2{kCueBallStart.x, kCueBallStart.y});
    float bestD = std::numeric_limits<float>::max();
    bool clearFound = false;
    for (int n : targets) {
        const Vec2 b = *view.balls[std::size_t(n)];
        const bool clear = pathClear(view, cue, b, n, 0);
        const float d = length(b - cue);
        if ((clear && !clearFound) || (clear == clearFound && d < bestD)) {
            clearFound = clearFound || clear;
            bestD = d;
            plan.targetBall = n;
            plan.aimPoint = b;
        }
    }
    if (view.ballInHand && plan.targetBall) {
        // Stand a little way off the ball, on a side with room.
        const Vec2 b = *view.balls[std::size_t(plan.targetBall)];
        for (int i = 0; i < 16; ++i) {
            const float a = float(i) * 22.5f * kDeg2Rad;
            const Vec2 place = b + Vec2{std::cos(a), std::sin(a)} * 1.2f;
            if (placementAllowed(view, place) && pathClear(view, place, b, plan.targetBall, 0)) {
                plan.placeCueBall = place;
                break;
            }
        }
    }
    if (!plan.targetBall) plan.aimPoint = {kFootSpot.x, kFootSpot.y};
    plan.callPocket = nearestPocket(plan.aimPoint);
    plan.power = 24;
    return plan;
}

}  // namespace eb::game::autoplay
