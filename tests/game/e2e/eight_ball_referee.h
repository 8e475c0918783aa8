#pragma once
// An independent referee for match logs: it replays every line of a log
// written by the scripted player against the rules of eight-ball and lists
// every inconsistency (a pot counted for the wrong group, a turn kept after
// a foul, a match that goes on after the eight ball, a wrong winner, ...).
// It shares no code with the game's rules.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace eb::testing {

class EightBallReferee {
public:
    // Offline every change of turn gives ball in hand; online only a foul does.
    explicit EightBallReferee(bool offline = true) : offline_(offline) {}

    // Checks one line; the problems found are appended to problems().
    void feed(const nlohmann::json& line);
    // After the last line: the match must have ended with its winner line.
    void finish();

    const std::vector<std::string>& problems() const { return problems_; }
    int shots() const { return shots_; }
    bool finished() const { return winnerLine_; }
    int fouls() const { return fouls_; }
    int calls() const { return calls_; }

private:
    void shot(const nlohmann::json& j);
    void winner(const nlohmann::json& j);
    void problem(const std::string& what);

    bool offline_ = true;
    std::vector<std::string> problems_;
    int shots_ = 0;
    int fouls_ = 0;
    int calls_ = 0;
    int expectedShooter_ = 1;
    bool breakJudged_ = false;
    std::optional<bool> player1Solids_;
    std::set<int> pottedObjects_;
    bool matchOver_ = false;
    int expectedWinner_ = 0;
    bool winnerLine_ = false;
    std::string where_;
};

}  // namespace eb::testing
