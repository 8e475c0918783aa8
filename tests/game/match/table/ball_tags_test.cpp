#include <gtest/gtest.h>

#include "game/match/table/ball_tags.h"

namespace eb::game {
namespace {

TEST(BallTags, NumbersComeFromTheTagWithBallRemoved) {
    struct Case { const char* tag; std::optional<int> any; std::optional<int> object; };
    const Case cases[] = {
        {"Ball1", 1, 1},   {"Ball8", 8, 8},       {"Ball15", 15, 15}, {"Ball0", 0, std::nullopt},
        {"Ball16", 16, std::nullopt},             {"WhiteBall", std::nullopt, std::nullopt},
        {"BallX", std::nullopt, std::nullopt},    {"Ball", std::nullopt, std::nullopt},
        {"Ball-3", std::nullopt, std::nullopt},   {"Ball 3", std::nullopt, std::nullopt},
        {"Ball3x", std::nullopt, std::nullopt},   {"bumper", std::nullopt, std::nullopt},
        {"Ball99999999999", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ballNumberFromTag(c.tag), c.any) << c.tag;
        EXPECT_EQ(objectBallNumber(c.tag), c.object) << c.tag;
    }
}

TEST(BallTags, PocketsAndBalls) {
    EXPECT_EQ(pocketNumberFromTag("Pot4"), 4);
    EXPECT_EQ(pocketNumberFromTag("Pot"), std::nullopt);
    EXPECT_EQ(pocketNumberFromTag("Pota"), std::nullopt);
    EXPECT_TRUE(isPotTag("Pot"));
    EXPECT_FALSE(isPotTag("bumper"));
    EXPECT_TRUE(isBallTag("WhiteBall"));
    EXPECT_FALSE(isObjectBallTag("WhiteBall"));
    EXPECT_TRUE(isObjectBallTag("Ball12"));
    EXPECT_EQ(ballTag(12), "Ball12");
    EXPECT_EQ(potTag(3), "Pot3");
}

}  // namespace
}  // namespace eb::game
