#pragma once
// What the turn control decided after a shot (or a clock that ran out): who
// shot, who plays next, the foul and its message, ball in hand, and the end
// of the match. Handed to CueController::onShotJudged.
#include <string>

namespace eb::game {

struct ShotVerdict {
    int shooter = 1;             // offline: player 1 or 2; online: 1 this device, 2 the opponent
    int next = 1;
    bool timeOut = false;        // no shot: the clock ran out
    bool foul = false;           // the shot was a foul with a message
    std::string message;         // the foul's message ("" when none)
    bool turnPassed = false;
    bool ballInHand = false;     // the next player may place the cue ball
    bool matchOver = false;
    int winner = 0;              // 1 or 2 once the match is over
    std::string reason;          // why the match ended (for logs)
};

}  // namespace eb::game
