// Whole autoplay matches between two copies of the game through a real
// server: both copies write the same lines, field for field (shooters,
// what each shot did, fouls, groups, turns, the winner and reason), and
// their tables agree before every shot (the watcher's table takes the
// shooter's at the end of each shot).
#include <gtest/gtest.h>

#include "tests/e2e/online/game_process.h"
#include "tests/e2e/online/match_log.h"
#include "tests/game/e2e/eight_ball_referee.h"
#include "tests/support/server_process.h"

namespace eb::test {
namespace {

constexpr int kSpeed = 8;

class WholeMatch : public ::testing::TestWithParam<int> {};

TEST_P(WholeMatch, BothCopiesAgree) {
    const int seed = GetParam();
    ServerProcess server;
    TempDir dir;
    const std::string room = "match-" + std::to_string(seed);
    auto args = [&](const std::string& who) {
        auto a = onlineArgs(server.baseUrl(), room, dir.path() + "/" + who, kSpeed);
        a.insert(a.end(), {"--autoplay", "--seed", std::to_string(seed), "--log", dir.path() + "/" + who + ".jsonl",
                           "--name", who});
        return a;
    };
    GameProcess owner(args("owner"), dir.path() + "/owner.out");
    // The first copy creates the room: give it a moment to be its owner.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    GameProcess joiner(args("joiner"), dir.path() + "/joiner.out");
    int status = 0;
    ASSERT_TRUE(owner.wait(std::chrono::seconds(200), &status)) << owner.output().substr(0, 4000);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(joiner.wait(std::chrono::seconds(20), &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto a = readMatchLog(dir.path() + "/owner.jsonl");
    const auto b = readMatchLog(dir.path() + "/joiner.jsonl");
    ASSERT_GE(a.size(), 2u);
    const auto& last = a.back();
    ASSERT_TRUE(last.contains("winner")) << last.dump();
    EXPECT_TRUE(last["winner"] == 1 || last["winner"] == 2) << last.dump();
    EXPECT_FALSE(last["reason"].get<std::string>().empty());
    EXPECT_EQ(a.front()["shooter"], 1) << "the room owner breaks";
    // The watcher's table takes the shooter's final one, so the places agree
    // to the log's four decimals.
    for (const std::string& d : compareMatchLogs(a, b, 0.001)) ADD_FAILURE() << d;
    EXPECT_EQ(owner.output().find("dropped ("), std::string::npos) << "two copies of the game send only good events";
    // And the match they agree on follows the rules.
    testing::EightBallReferee referee(/*offline=*/false);
    for (const auto& line : a) referee.feed(line);
    referee.finish();
    for (const std::string& p : referee.problems()) ADD_FAILURE() << p;
}

// Seed 7's replay once potted a ball that stayed on the shooter's table.
INSTANTIATE_TEST_SUITE_P(Seeds, WholeMatch, ::testing::Values(3, 7, 11, 29));

TEST(MatchLogComparison, FindsEveryKindOfDisagreement) {
    using nlohmann::json;
    const json shot = json::parse(R"({"shot":1,"shooter":1,"next":2,"foul":false,"message":null,
        "groups":{"1":null,"2":null},"ball_in_hand":false,"before":[[0,-2.9,-0.69],[8,3.1,0.2]]})");
    const json won = json::parse(R"({"winner":1,"reason":"8 ball potted","shots":1})");
    EXPECT_TRUE(compareMatchLogs({shot, won}, {shot, won}, 0.02).empty());
    json moved = shot;
    moved["before"][1][1] = 3.15;
    json slightly = shot;
    slightly["before"][1][1] = 3.11;
    json otherTurn = shot;
    otherTurn["next"] = 1;
    json otherWinner = won;
    otherWinner["winner"] = 2;
    json otherContact = shot;
    otherContact["first_contact"] = 3;   // a field the other line lacks
    json otherPots = shot;
    otherPots["potted"] = json::parse("[[11,3]]");
    EXPECT_EQ(compareMatchLogs({shot, won}, {moved, won}, 0.02).size(), 1u);
    EXPECT_TRUE(compareMatchLogs({shot, won}, {slightly, won}, 0.02).empty());
    EXPECT_EQ(compareMatchLogs({shot, won}, {otherTurn, won}, 0.02).size(), 1u);
    EXPECT_EQ(compareMatchLogs({shot, won}, {shot, otherWinner}, 0.02).size(), 1u);
    EXPECT_EQ(compareMatchLogs({shot, won}, {otherContact, won}, 0.02).size(), 1u);
    EXPECT_EQ(compareMatchLogs({otherPots, won}, {shot, won}, 0.02).size(), 1u);
    EXPECT_FALSE(compareMatchLogs({shot, won}, {won}, 0.02).empty());
}

}  // namespace
}  // namespace eb::test
