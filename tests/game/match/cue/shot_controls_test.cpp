// The power bar, the spin selector and the aim as a player uses them.
#include <cmath>

#include "game/match/cue/cue_math.h"
#include "game/match/cue/cue_spin_show.h"
#include "tests/game/match/cue/shot_scene_fixture.h"

namespace eb::game::testing {
namespace {

using layout::kPowerEndY;
using layout::kPowerRestY;

float handleY(ShotPowerScript& bar) { return bar.cue->transform().localPosition().y; }

// Pulled from the handle's rest by `pull` world units (negative: pushed up).
TEST_F(ShotScene, PowerBarClampsAtBothEndsAndFiresOnRelease) {
    struct Case { float pull; float handle; int steps; };
    const Case cases[] = {{-1.0f, kPowerRestY, 0}, {5.0f, kPowerEndY, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pull);
        SetUp();
        Vec3 press = bar().cue->transform().position();
        Vec3 cueStart = cue_->cue->transform().position();
        h_.pressAt(press);
        h_.dragTo({press.x, press.y - c.pull, press.z}, 6);
        EXPECT_NEAR(handleY(bar()), c.handle, 0.02f);
        // The table cue retreats by half the handle's travel, never past its point.
        float retreat = Vec3::distance(cue_->cue->transform().position(), cueStart);
        EXPECT_NEAR(retreat, std::min(0.5f * (kPowerRestY - c.handle), layout::kCueRetreat), 0.02f);
        h_.releaseAt({press.x, press.y - c.pull, press.z});
        EXPECT_EQ(cue_->steps, c.steps);
        EXPECT_NEAR(handleY(bar()), kPowerRestY, 1e-5f) << "the handle goes back";
        EXPECT_LT(Vec3::distance(cue_->cue->transform().position(), cueStart), 1e-5f);
        h_.step(2);
        EXPECT_EQ(cue_->ballsInMovement, c.steps > 0);
        EXPECT_EQ(body(0).velocity().length() > 0, c.steps > 0);
    }
}

TEST_F(ShotScene, ReleaseWhileTheClockIsHaltedFiresNothing) {
    GameManager::Instance().stopTimer = true;
    Vec3 press = bar().cue->transform().position();
    h_.pressAt(press);
    h_.dragTo({press.x, press.y - 2, press.z}, 4);
    h_.releaseAt({press.x, press.y - 2, press.z});
    EXPECT_FALSE(cue_->shouldShot);
    EXPECT_NEAR(handleY(bar()), kPowerRestY, 1e-5f);
    h_.step(3);
    EXPECT_FALSE(cue_->ballsInMovement);
}

// A new pull right after a release is not cut short by the release's pending
// end-of-press half a second later.
TEST_F(ShotScene, QuickSecondPullIsNotCutShort) {
    Vec3 press = bar().cue->transform().position();
    h_.pressAt(press);
    h_.releaseAt(press);   // no power: nothing fires, the bar stays
    h_.step(6);            // 0.1 s
    h_.pressAt(press);
    h_.dragTo({press.x, press.y - 0.5f, press.z}, 30);   // half a second of pulling
    h_.dragTo({press.x, press.y - 1.0f, press.z}, 6);
    EXPECT_TRUE(bar().mouseDown);
    EXPECT_NEAR(handleY(bar()), kPowerRestY - 1.0f, 0.02f);
    h_.releaseAt({press.x, press.y - 1.0f, press.z});
    EXPECT_NEAR(float(cue_->steps), 50.0f / 3.0f, 1.0f);
}

TEST_F(ShotScene, ArmedShotWaitsForThePausedOpponent) {
    auto& gm = GameManager::Instance();
    gm.opponentActive = false;
    cue_->armShot(20);
    h_.step(10);
    EXPECT_TRUE(cue_->shouldShot) << "still armed";
    EXPECT_FALSE(cue_->ballsInMovement);
    gm.opponentActive = true;
    h_.step(1);
    EXPECT_FALSE(cue_->shouldShot);
    EXPECT_TRUE(cue_->ballsInMovement);
}

// The strike: |F| = steps * (0.03 + 0.001 * (cuePower + 1)) along the aim; a
// centre hit gives the cue ball F / m and no spin.
TEST_F(ShotScene, StrikeImpulseFollowsPowerAndCueRating) {
    struct Case { int steps, cuePower; };
    for (Case c : {Case{10, 0}, Case{50, 0}, Case{30, 4}}) {
        SetUp();
        layout({-3, -0.65f, 0}, {});
        GameManager::Instance().cuePower = c.cuePower;
        cue_->aimAlong({0.6f, 0.8f, 0});
        cue_->armShot(c.steps);
        h_.step(1);
        ASSERT_TRUE(cue_->dataSent);
        float f = float(c.steps) * (0.03f + 0.001f * float(c.cuePower + 1));
        Vec3 v = body(0).velocity();
        // One frame (4 physics steps) of sliding friction has acted since the strike.
        ClothSettings cloth = table::clothSettings();
        float slowed = cloth.slidingFriction * 9.81f / cloth.metresPerUnit * 4 * Time::fixedDeltaTime();
        EXPECT_NEAR(v.length(), f / table::kBallMass - slowed, 0.003f * f / table::kBallMass)
            << c.steps << " " << c.cuePower;
        EXPECT_NEAR(v.x / v.length(), 0.6f, 1e-3f);
    }
}

TEST_F(ShotScene, SpinMarkerStaysOnItsCircle) {
    CueSpinShow* icon = h_.get("CueSpinSmall").getComponent<CueSpinShow>();
    ASSERT_NE(icon, nullptr);
    h_.tapAt(h_.position("CueSpinSmall"));
    EXPECT_TRUE(cue_->spinShowed);
    h_.step(30);   // the large ball opens
    GameObject& big = h_.get("cueSpinBallBig");
    ASSERT_TRUE(big.activeInHierarchy());
    Vec3 centre = big.transform().position();
    h_.pressAt(centre);
    h_.dragTo({centre.x + 30, centre.y + 40, 0}, 5);   // far outside, up and to the right
    SpinController& spin = *big.getComponent<SpinController>();
    Vec3 marker = spin.circle1->transform().position();
    EXPECT_NEAR(Vec2::distance({marker.x, marker.y}, {centre.x, centre.y}), cue::kSpinMarkerRadius, 1e-3f);
    EXPECT_NEAR((marker.y - centre.y) / (marker.x - centre.x), 40.0f / 30.0f, 1e-2f) << "in the pointer's direction";
    EXPECT_NEAR(cue_->trickShotAdd.y, -0.6f * cue::kSpinMarkerRadius / 20, 1e-3f);
    EXPECT_NEAR(cue_->trickShotAdd.z, -0.8f * cue::kSpinMarkerRadius / 20, 1e-3f);
    h_.releaseAt({centre.x + 30, centre.y + 40, 0});
    EXPECT_FALSE(cue_->spinShowed) << "closed on release";
    Vec3 kept = cue_->trickShotAdd;
    // Reopened in the same turn, the spin is still there; a turn change resets it.
    h_.tapAt(h_.position("CueSpinSmall"));
    EXPECT_TRUE(cue_->spinShowed);
    EXPECT_EQ(cue_->trickShotAdd, kept);
    spin.resetPositions();
    EXPECT_EQ(cue_->trickShotAdd, Vec3{});
    EXPECT_EQ(spin.circle2->transform().localPosition(), spin.initialPosStart);
}

TEST_F(ShotScene, SpinIconStaysShutAfterTheTurnsShot) {
    cue_->shotMyTurnDone = true;
    h_.tapAt(h_.position("CueSpinSmall"));
    EXPECT_FALSE(cue_->spinShowed);
    cue_->shotMyTurnDone = false;
    cue_->isServer = false;
    h_.tapAt(h_.position("CueSpinSmall"));
    EXPECT_FALSE(cue_->spinShowed) << "only the shooter opens it";
}

// A drag turns the cue by the aim rule: the first frame of a press never
// turns it, a still pointer never does, and the same drag above and below
// the ball turns it in opposite directions.
TEST_F(ShotScene, DragTurnsTheCueAroundTheBall) {
    layout({-2, -0.65f, 0}, {});
    auto angle = [&] { return cue_->cue->transform().eulerAngles().z; };
    auto turnOf = [&](Vec3 from, Vec3 to) {
        float before = angle();
        h_.pressAt(from);
        EXPECT_FLOAT_EQ(angle(), before) << "the press itself does not turn";
        h_.step(5);
        EXPECT_FLOAT_EQ(angle(), before) << "a still pointer does not turn";
        h_.dragTo(to, 8);
        h_.step(2);
        float turned = angle() - before;
        h_.releaseAt(to);
        if (turned > 180) turned -= 360;
        if (turned < -180) turned += 360;
        return turned;
    };
    float above = turnOf({-2.5f, 1.0f, 0}, {-1.5f, 1.0f, 0});
    float below = turnOf({-2.5f, -2.0f, 0}, {-1.5f, -2.0f, 0});
    EXPECT_GT(std::fabs(above), 1.0f);
    EXPECT_GT(std::fabs(below), 1.0f);
    EXPECT_LT(above * below, 0.0f) << above << " " << below;
}

}  // namespace
}  // namespace eb::game::testing
