#include "tests/game/e2e/eight_ball_referee.h"

#include <algorithm>
#include <cmath>

namespace eb::testing {

namespace {

using nlohmann::json;

// The balls' diameter in the log's units. Balls at rest against each other
// overlap a hair (the solver's resting contact), never more than this share.
constexpr double kBallDiameter = 0.38;
constexpr double kRestingOverlap = 0.005;

bool isSolid(int n) { return n >= 1 && n <= 7; }
bool isStripe(int n) { return n >= 9 && n <= 15; }

std::optional<std::string> text(const json& v) {
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
}

std::optional<int> number(const json& v) {
    if (v.is_null()) return std::nullopt;
    return v.get<int>();
}

}  // namespace

void EightBallReferee::problem(const std::string& what) { problems_.push_back(where_ + what); }

void EightBallReferee::feed(const json& line) {
    if (line.contains("shot")) shot(line);
    else if (line.contains("winner")) winner(line);
    else if (line.contains("timeout")) {
        where_ = "time-out: ";
        if (matchOver_) problem("the match goes on after the eight ball");
        if (line["timeout"].get<int>() != expectedShooter_) problem("the wrong player ran out of time");
        const int next = line["next"].get<int>();
        if (next == expectedShooter_) problem("the turn stayed after a time-out");
        if (!line["ball_in_hand"].get<bool>()) problem("no ball in hand after a time-out");
        expectedShooter_ = next;
    } else {
        where_ = "";
        problem("a line that is neither a shot nor the winner: " + line.dump());
    }
}

void EightBallReferee::shot(const json& j) {
    ++shots_;
    where_ = "shot " + std::to_string(shots_) + ": ";
    if (matchOver_) problem("the match goes on after the eight ball");
    if (j["shot"].get<int>() != shots_) problem("shots are not numbered in order");
    const int shooter = j["shooter"].get<int>();
    if (shooter != expectedShooter_) problem("shot by player " + std::to_string(shooter) + ", but it was player " +
                                             std::to_string(expectedShooter_) + "'s turn");
    const int tier = j["tier"].get<int>();
    const bool callBlack = tier > 1, callAll = tier > 3;

    // The balls on the table are exactly those not potted yet, and the cue ball.
    std::set<int> before;
    for (const auto& b : j["before"]) before.insert(b[0].get<int>());
    if (!before.count(0)) problem("the cue ball is not on the table");
    for (int n = 1; n <= 15; ++n)
        if (bool(before.count(n)) == bool(pottedObjects_.count(n)))
            problem("ball " + std::to_string(n) + (before.count(n) ? " is back on the table" : " went missing"));
    // And no ball lies inside another.
    const json& at = j["before"];
    for (std::size_t a = 0; a < at.size(); ++a)
        for (std::size_t b = a + 1; b < at.size(); ++b) {
            const double d = std::hypot(at[a][1].get<double>() - at[b][1].get<double>(),
                                        at[a][2].get<double>() - at[b][2].get<double>());
            if (d < kBallDiameter * (1 - kRestingOverlap))
                problem("balls " + at[a][0].dump() + " and " + at[b][0].dump() + " lie inside each other");
        }

    // The shooter's group and how much of it is gone, before the shot.
    const bool groups = player1Solids_.has_value();
    const bool solids = groups && (shooter == 1 ? *player1Solids_ : !*player1Solids_);
    auto own = [&](int n) { return groups && (solids ? isSolid(n) : isStripe(n)); };
    int ownGone = 0;
    for (int n : pottedObjects_) ownGone += own(n);
    const bool clearedAtStart = groups && ownGone == 7;

    const std::optional<int> called = number(j["called_pocket"]);
    const bool callRequired = breakJudged_ && (callAll || (callBlack && clearedAtStart));
    if (callRequired && !called) problem("no pocket was called where the table asks for one");
    if (called) ++calls_;

    // What the shot did.
    const std::optional<int> first = number(j["first_contact"]);
    std::vector<std::pair<int, int>> potted;
    for (const auto& p : j["potted"]) potted.emplace_back(p[0].get<int>(), p[1].get<int>());
    const int cushions = j["cushions_after_contact"].get<int>();
    const int cushionBalls = j["cushion_balls"].get<int>();
    bool cuePotted = false;
    for (auto [ball, pocket] : potted) cuePotted = cuePotted || ball == 0;

    std::optional<std::string> firstFoul;
    if (groups && first) {
        if (clearedAtStart) {
            if (*first != 8) firstFoul = "You failed to hit 8 ball";
        } else if (solids) {
            if (*first >= 8) firstFoul = "You failed to hit solid ball";
        } else if (*first <= 8) {
            firstFoul = "You failed to hit striped ball";
        }
    }

    // Walk the pots in order: a valid pot, the eight ball.
    bool validPot = false, eight = false, eightWins = false;
    int gone = ownGone;
    for (auto [ball, pocket] : potted) {
        if (ball == 0) continue;
        if (ball == 8) {
            eight = true;
            eightWins = groups && gone >= 7 && (!callBlack || (called && *called == pocket));
            continue;
        }
        if (!groups) validPot = true;
        else if (own(ball) && gone < 7 && (!callAll || (called && *called == pocket))) validPot = true;
        gone += own(ball);
    }

    const std::optional<std::string> message = text(j["message"]);
    const bool foul = j["foul"].get<bool>();
    if (foul != message.has_value()) problem("the foul flag and the message disagree");

    for (auto [ball, pocket] : potted)
        if (ball != 0) pottedObjects_.insert(ball);

    if (eight) {
        matchOver_ = true;
        const bool wins = eightWins && !cuePotted && !firstFoul;
        expectedWinner_ = wins ? shooter : 3 - shooter;
        breakJudged_ = true;
        return;
    }

    // The message that the shot deserves.
    std::optional<std::string> expected;
    std::vector<std::string> acceptable;
    const bool illegalBreak = !breakJudged_ && !validPot && cushionBalls <= 3;
    if (illegalBreak) {
        expected = "Invalid Strike";
    } else if (cuePotted) {
        expected = "You poted cue ball";
        // Which of the two came last in the shot decides; both are fouls.
        if (firstFoul) acceptable.push_back(*firstFoul);
    } else if (firstFoul) {
        expected = firstFoul;
    } else if (!first) {
        expected = "Cue ball didn't strike another ball";
    } else if (cushions == 0 && potted.empty()) {
        expected = "No balls hit the ray after first contact";
    }
    const bool messageOk = message == expected ||
                           (message && std::find(acceptable.begin(), acceptable.end(), *message) != acceptable.end());
    if (!messageOk) problem("message '" + message.value_or("none") + "', the rules give '" + expected.value_or("none") + "'");
    if (expected) ++fouls_;

    // The groups: assigned by the first shot without a foul that pots one group only.
    std::optional<bool> groupsAfter = player1Solids_;
    if (!groups && !illegalBreak && !cuePotted) {
        bool anySolid = false, anyStripe = false;
        for (auto [ball, pocket] : potted) {
            anySolid = anySolid || isSolid(ball);
            anyStripe = anyStripe || isStripe(ball);
        }
        if (anySolid != anyStripe) groupsAfter = shooter == 1 ? anySolid : !anySolid;
    }
    std::optional<bool> logged;
    if (!j["groups"]["1"].is_null()) logged = j["groups"]["1"].get<std::string>() == "solids";
    if (logged != groupsAfter) problem("groups " + j["groups"].dump() + " do not follow from the pots");
    if (!j["groups"]["1"].is_null() && j["groups"]["1"] == j["groups"]["2"]) problem("both players have the same group");
    player1Solids_ = groupsAfter;

    // The turn: kept only after a valid pot without a foul; offline a change
    // of turn always gives ball in hand, online a foul does.
    const bool passes = expected.has_value() || !validPot;
    const int next = j["next"].get<int>();
    const int expectedNext = passes ? 3 - shooter : shooter;
    if (next != expectedNext)
        problem(passes ? "the turn was kept after a foul or a miss" : "the turn passed after a valid pot");
    if (offline_ && j["ball_in_hand"].get<bool>() != passes) problem("ball in hand does not follow the change of turn");
    if (!offline_ && j["ball_in_hand"].get<bool>() != expected.has_value()) problem("ball in hand does not follow the foul");
    expectedShooter_ = next;
    breakJudged_ = true;
}

void EightBallReferee::winner(const json& j) {
    where_ = "winner: ";
    if (winnerLine_) problem("a second winner line");
    winnerLine_ = true;
    if (!matchOver_) problem("a winner before the eight ball went down");
    if (j["winner"].is_null()) {
        problem("no winner");
        return;
    }
    if (j["winner"].get<int>() != expectedWinner_)
        problem("player " + std::to_string(j["winner"].get<int>()) + " is named, the rules give player " +
                std::to_string(expectedWinner_));
    if (j["reason"].get<std::string>().empty()) problem("no reason");
    if (j["shots"].get<int>() != shots_) problem("the shot count is wrong");
}

void EightBallReferee::finish() {
    where_ = "end: ";
    if (!winnerLine_) problem("the log ends without a winner");
}

}  // namespace eb::testing
