#pragma once
// The scripted player's choice of shot, from the balls on the table and the
// rules of the turn: a legal ball along a clear line into a pocket when there
// is one (with ball in hand, the cue ball is placed behind it), otherwise a
// full hit on any legal ball. Pure geometry, no scene objects.
#include <array>
#include <optional>
#include <random>

#include "platform/math.h"

namespace eb::game::autoplay {

struct TableView {
    std::array<std::optional<Vec2>, 16> balls;   // on the table; 0 the cue ball
    bool breakShot = false;        // the break has not been taken yet
    bool ballInHand = false;
    bool openTable = true;         // no groups yet
    bool ownSolids = false;        // with groups: the shooter's group
};

struct ShotPlan {
    std::optional<Vec2> placeCueBall;   // where to put the cue ball first (ball in hand)
    Vec2 aimPoint;                      // where the cue ball's centre is sent (a ghost ball or a ball)
    int power = 25;                     // power-bar steps 1..50
    int targetBall = 0;
    int pocket = 0;                     // 1..6 when the shot is meant to pot, else 0
    int callPocket = 1;                 // the pocket to call when a call is asked for
    bool potLine = false;               // a clear line to a pocket was found
};

// The balls the shooter may hit first (and pot without losing).
std::vector<int> legalTargets(const TableView& view);

ShotPlan planShot(const TableView& view, std::mt19937& rng);

// Where the cue ball may stand: inside the placement bounds (the break area
// before the break), clear of every object ball.
bool placementAllowed(const TableView& view, Vec2 p);

// The point an object ball is sent to for pocket n (1..6).
Vec2 pocketAim(int pocket);

}  // namespace eb::game::autoplay
