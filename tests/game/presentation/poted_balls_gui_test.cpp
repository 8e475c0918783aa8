// The rail: which pictures show where once the groups are given, and how the
// pictures close up when balls are potted.
#include <algorithm>
#include <map>

#include "game/presentation/poted_balls_gui_controller.h"
#include "tests/game/support/table_fixture.h"

namespace eb::game {
namespace {

using testing::TableFixture;

class Rail : public TableFixture {
protected:
    void SetUp() override {
        TableFixture::SetUp();
        build();
        useCue(true);
    }
    PotedBallsGUIController& rail() const { return *table.rail; }
    float centre() const { return table.rail->parent->transform().position().x; }
    // Ball numbers of the visible pictures on one side, from the outside in.
    std::vector<int> side(bool left) const {
        std::vector<std::pair<float, int>> at;
        for (int k = 0; k < 15; ++k) {
            GameObject* pic = rail().picture(k);
            if (!pic || !pic->activeSelf()) continue;
            float x = pic->transform().position().x - centre();
            if ((x < 0) == left) at.push_back({std::fabs(x), k + 1});
        }
        std::sort(at.begin(), at.end(), [](auto& a, auto& b) { return a.first > b.first; });
        std::vector<int> out;
        for (auto& p : at) out.push_back(p.second);
        return out;
    }
    // Distance from the centre of the picture of ball n.
    float offset(int n) const { return rail().picture(n - 1)->transform().position().x - centre(); }
    void removeAndFinish(int n) {
        rail().hidePotedBall(n - 1);
        harness->stepSeconds(0.6f);  // the removal animation ends and closes the gap
    }
};

TEST_F(Rail, BallsPottedBeforeTheGroupsNeverAppearAndTheGroupPacksAgainstTheCentre) {
    // online: solids 1 and 3 potted on the break, then the local player gets the solids
    build({}, /*offline=*/false, true);
    useCue(true);
    script(1).OnTriggerEnter(pocket(1));
    script(3).OnTriggerEnter(pocket(2));
    rail().showPotedBalls(true);
    EXPECT_TRUE(GameManager::Instance().ownSolids);
    EXPECT_EQ(side(true), (std::vector<int>{2, 4, 5, 6, 7}));
    EXPECT_EQ(side(false), (std::vector<int>{9, 10, 11, 12, 13, 14, 15}));
    EXPECT_NEAR(offset(7), -rail().addPos, 1e-4f);   // ball 7 nearest the centre, no hole
    EXPECT_NEAR(offset(2), -rail().addPos - 2.0f, 1e-4f);
    EXPECT_NEAR(offset(15), rail().addPos, 1e-4f);
    EXPECT_NEAR(offset(9), rail().addPos + 3.0f, 1e-4f);
    EXPECT_EQ(rail().picture(7), nullptr);            // the eight is never shown
}

TEST_F(Rail, WithTheStripesTheSidesSwap) {
    rail().showPotedBalls(false);
    EXPECT_FALSE(GameManager::Instance().ownSolids);
    EXPECT_EQ(side(true), (std::vector<int>{9, 10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(side(false), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(Rail, RemovingABallSlidesThePicturesFurtherOutByOnePlace) {
    struct Case { bool ownSolid; int removed; std::map<int, float> moved; };
    const Case cases[] = {
        {false, 12, {{9, +0.5f}, {10, +0.5f}, {11, +0.5f}}},  // stripes on the left
        {true, 12, {{9, -0.5f}, {10, -0.5f}, {11, -0.5f}}},   // stripes on the right
        {true, 4, {{1, +0.5f}, {2, +0.5f}, {3, +0.5f}}},      // solids on the left
        {false, 3, {{1, -0.5f}, {2, -0.5f}}},                 // solids on the right
        {true, 9, {}},                                        // the outermost stripe: nothing moves
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("ownSolid " + std::to_string(c.ownSolid) + ", ball " + std::to_string(c.removed));
        SetUp();
        rail().showPotedBalls(c.ownSolid);
        std::map<int, float> before;
        for (int n = 1; n <= 15; ++n)
            if (n != 8) before[n] = offset(n);
        removeAndFinish(c.removed);
        EXPECT_FALSE(rail().picture(c.removed - 1)->activeSelf());
        for (int n = 1; n <= 15; ++n) {
            if (n == 8 || n == c.removed) continue;
            auto it = c.moved.find(n);
            EXPECT_NEAR(offset(n) - before[n], it == c.moved.end() ? 0.0f : it->second, 1e-4f) << "ball " << n;
        }
        TearDown();
    }
}

TEST_F(Rail, TwoBallsRemovedTogetherCloseBothGaps) {
    rail().showPotedBalls(true);
    rail().hidePotedBall(3);  // ball 4
    rail().hidePotedBall(1);  // ball 2, before the first animation has ended
    harness->stepSeconds(0.8f);
    // left side reads 1, 3, 5, 6, 7 packed against the gap, 0.5 apart
    EXPECT_EQ(side(true), (std::vector<int>{1, 3, 5, 6, 7}));
    const int order[] = {7, 6, 5, 3, 1};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(offset(order[k]), -rail().addPos - 0.5f * float(k), 1e-4f) << order[k];
}

// A ball counted potted can come back (the shooter's table has it after all):
// its picture returns and the group reads as if it had never left.
TEST_F(Rail, APictureThatComesBackTakesItsPlaceAgain) {
    struct Case { const char* what; bool ownSolid; int ball; float waitBeforeReturn; bool beforeOpening; };
    const Case cases[] = {
        {"solid, after its removal ended", true, 4, 0.6f, false},
        {"stripe on the left, after its removal ended", false, 12, 0.6f, false},
        {"during its removal", true, 2, 0.2f, false},
        {"before the rail opened", true, 3, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        std::map<int, float> original;
        if (!c.beforeOpening) {
            rail().showPotedBalls(c.ownSolid);
            for (int n = 1; n <= 15; ++n)
                if (n != 8) original[n] = offset(n);
            removeAndFinish(5);   // another ball goes for good
        }
        rail().hidePotedBall(c.ball - 1);
        harness->stepSeconds(c.waitBeforeReturn);
        rail().showPotedBallAgain(c.ball - 1);
        harness->stepSeconds(1.0f);   // no removal animation ends later and moves anything
        if (c.beforeOpening) {
            rail().showPotedBalls(c.ownSolid);
            EXPECT_EQ(side(true), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
            TearDown();
            continue;
        }
        ASSERT_TRUE(rail().picture(c.ball - 1)->activeSelf());
        EXPECT_NEAR(rail().picture(c.ball - 1)->transform().localScale().x, 1.0f, 1e-4f);
        // With 5 gone the solids further out than 5 sit one place in; all else as at the opening.
        for (int n = 1; n <= 15; ++n) {
            if (n == 8 || n == 5) continue;
            const float shift = n < 5 ? (c.ownSolid ? 0.5f : -0.5f) : 0.0f;
            EXPECT_NEAR(offset(n), original[n] + shift, 1e-4f) << "ball " << n;
        }
        TearDown();
    }
}

TEST_F(Rail, ThePottedBallIsTheOneThatGoes) {
    rail().showPotedBalls(true);
    script(13).OnTriggerEnter(pocket(6));  // the pot itself tells the rail
    harness->stepSeconds(0.6f);
    EXPECT_EQ(side(false), (std::vector<int>{9, 10, 11, 12, 14, 15}));
    EXPECT_EQ(rail().potedBallNumber, 12);
}

TEST_F(Rail, TheGroupMessageShowsTheSolidsPictureForThePlayerWithTheSolids) {
    struct Case { bool offline; int turn; bool player1Solid; bool ownSolid; bool solidsPicture; };
    const Case cases[] = {
        {false, 1, true, true, true},
        {false, 1, true, false, false},
        {true, 1, true, true, true},
        {true, 2, true, false, false},
        {true, 2, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offline) + std::to_string(c.turn) + std::to_string(c.player1Solid));
        SetUp();
        GameManager& gm = GameManager::Instance();
        gm.offlineMode = c.offline;
        gm.offlinePlayerTurn = c.turn;
        gm.offlinePlayer1OwnSolid = c.player1Solid;
        GameObject* message = rail().ballsTypeMessage;
        const Sprite solids = message->getComponent<ChangeBallsMessageText>()->other;
        rail().showPotedBalls(c.ownSolid);
        EXPECT_TRUE(message->activeSelf());
        EXPECT_EQ(message->getComponent<Animator>()->currentState(), "BallsMessageAnimation");
        const bool showsSolids = message->getComponent<SpriteRenderer>()->sprite.texture.id() == solids.texture.id();
        EXPECT_EQ(showsSolids, c.solidsPicture);
        if (c.offline) { EXPECT_FALSE(gm.ownSolids); }  // offline the rail leaves the match state alone
        TearDown();
    }
}

TEST_F(Rail, BadIndicesAreIgnored) {
    rail().hidePotedBall(7);
    rail().hidePotedBall(-1);
    rail().hidePotedBall(15);
    EXPECT_TRUE(rail().removedBallsSolid.empty());
    EXPECT_TRUE(rail().removedBallsStriped.empty());
    rail().showPotedBalls(true);
    rail().showPotedBalls(true);  // a second opening adds nothing
    int pictures = 0;
    for (GameObject* o : harness->engine().allObjects()) pictures += o->name() == "PotedBallPicture";
    EXPECT_EQ(pictures, 14);
}

}  // namespace
}  // namespace eb::game
