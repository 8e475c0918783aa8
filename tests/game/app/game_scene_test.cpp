// "GameScene": the table, its rack and the controls wired together, the
// cloth of the tier, the camera's zoom and the upright hand marker.
#include <gtest/gtest.h>

#include "engine/headless/harness.h"
#include "game/app/game_scene.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/state/game_manager.h"
#include "game/match/table/table_dressing.h"

namespace eb::game {
namespace {

class GameSceneTest : public ::testing::Test {
protected:
    void SetUp() override { GameManager::Instance() = GameManager{}; }
    void TearDown() override {
        h.reset();
        GameManager::Instance() = GameManager{};
    }
    void open(int tier, bool offline) {
        GameManager& gm = GameManager::Instance();
        gm.offlineMode = offline;
        gm.roomOwner = true;
        gm.tableNumber = tier;
        h = std::make_unique<headless::Harness>();
        h->registerScene("GameScene", buildGameScene);
        ASSERT_TRUE(h->loadScene("GameScene"));
        h->step(5);
    }
    std::unique_ptr<headless::Harness> h;
};

TEST_F(GameSceneTest, TheTableOpensRackedWithItsControlsWired) {
    open(0, true);
    GameManager& gm = GameManager::Instance();
    ASSERT_EQ(gm.balls.size(), 16u);
    for (GameObject* b : gm.balls) ASSERT_NE(b, nullptr);
    auto* cue = gm.whiteBall->getComponent<CueController>();
    ASSERT_NE(cue, nullptr);
    EXPECT_EQ(cue->callPocketsButtons.size(), 6u);
    EXPECT_EQ(cue->calledPockets.size(), 6u);
    EXPECT_NE(cue->ballHand, nullptr);
    EXPECT_NE(cue->potedBallsGUI, nullptr);
    EXPECT_NE(h->find("PotedBallsGUI"), nullptr);
    EXPECT_EQ(h->withTag("bumper").size(), 6u + 12u);  // cushions and their jaws
    for (int n = 1; n <= 6; ++n) EXPECT_NE(h->engine().findWithTag("Pot" + std::to_string(n)), nullptr) << n;
    // the balls stay put on a table that nobody plays
    Vec3 eight = gm.balls[8]->transform().position();
    h->step(120);
    EXPECT_LT(Vec3::distance(eight, gm.balls[8]->transform().position()), 1e-4f);
}

TEST_F(GameSceneTest, TheClothFollowsTheTierAndATierBeyondThePicturesTakesTheLast) {
    struct Case { int tier; bool offline; int picture; };
    for (const Case& c : {Case{3, false, 3}, Case{3, true, 0}, Case{42, false, -1}}) {
        SCOPED_TRACE(c.tier);
        open(c.tier, c.offline);
        auto* texture = h->component<SetTableTexture>("Table");
        ASSERT_NE(texture, nullptr);
        const int picture = c.picture < 0 ? int(texture->sprites.size()) - 1 : c.picture;
        const auto id = texture->sprites[std::size_t(picture)].texture.id();
        EXPECT_EQ(h->component<SpriteRenderer>("Table")->sprite.texture.id(), id);
        EXPECT_EQ(texture->downside->getComponent<SpriteRenderer>()->sprite.texture.id(), id);
        TearDown();
    }
}

TEST_F(GameSceneTest, TheCameraShowsTheSameTableWidthOnEveryScreen) {
    open(0, true);
    EXPECT_NEAR(Camera::main()->orthographicSize, 14.2f * 720.0f / 1280.0f * 0.54f, 1e-4f);
    EXPECT_NEAR(CameraAdjustSize::orthographicSizeFor(14.2f, 1080, 2340), 14.2f * 2340.0f / 1080.0f * 0.54f, 1e-4f);
    EXPECT_GT(CameraAdjustSize::orthographicSizeFor(14.2f, 0, 0), 0.0f);  // no screen yet: a sane default
}

TEST_F(GameSceneTest, TheHandMarkerStaysUpright) {
    open(0, true);
    GameObject& hand = h->get("BallHand", true);
    GameObject& holder = h->engine().createObject("Holder");
    holder.transform().setRotation(Quat::angleAxis(73, {0, 0, 1}));
    hand.transform().setParent(&holder.transform());
    hand.setActive(true);
    h->step(2);
    const Quat q = hand.transform().rotation();
    EXPECT_NEAR(std::fabs(q.w), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace eb::game
