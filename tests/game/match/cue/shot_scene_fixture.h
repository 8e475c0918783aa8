#pragma once
// The table scene with its shot controls, headless, for the cue tests.
#include <gtest/gtest.h>

#include "engine/headless/harness.h"
#include "game/app/game_scene.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/cue/shot_controls_builder.h"
#include "game/match/cue/shot_power_script.h"
#include "game/match/cue/spin_controller.h"
#include "game/match/state/game_manager.h"
#include "game/match/table/lock_z_position.h"
#include "game/match/table/table_layout.h"

namespace eb::game::testing {

class ShotScene : public ::testing::Test {
protected:
    explicit ShotScene(float fps = 60) : h_(options(fps)) {}

    static headless::HarnessOptions options(float fps) {
        headless::HarnessOptions o;
        o.fps = fps;
        return o;
    }

    void SetUp() override {
        auto& gm = GameManager::Instance();
        gm.resetAllData();
        gm.offlineMode = true;
        gm.roomOwner = true;
        gm.tableNumber = 0;
        gm.cueAim = 0;
        gm.cuePower = 0;
        gm.iWon = gm.iLost = false;
        h_.registerScene("GameScene", buildGameScene);
        ASSERT_TRUE(h_.loadScene("GameScene"));
        h_.step(30);   // the power bar has slid in
        cue_ = h_.get("WhiteBall").getComponent<CueController>();
        ASSERT_NE(cue_, nullptr);
    }

    // Only the listed object balls stay on the table, at the given points; the
    // cue ball goes to `cueBall`.
    void layout(Vec3 cueBall, std::initializer_list<std::pair<int, Vec3>> keep) {
        auto& balls = GameManager::Instance().balls;
        for (std::size_t i = 1; i < balls.size(); ++i) {
            bool kept = false;
            for (const auto& [n, p] : keep)
                if (std::size_t(n) == i) {
                    balls[i]->transform().setPosition({p.x, p.y, table::kBallZ});
                    kept = true;
                }
            if (!kept) {
                if (auto* lock = balls[i]->getComponent<LockZPosition>()) lock->ballActive = false;
                balls[i]->setActive(false);
            }
        }
        balls[0]->transform().setPosition({cueBall.x, cueBall.y, table::kBallZ});
        h_.step(1);
    }

    ShotPowerScript& bar() { return *cue_->ShotPowerIndicator; }
    GameObject& ball(int n) { return *GameManager::Instance().balls[std::size_t(n)]; }
    Rigidbody& body(int n) { return *ball(n).getComponent<Rigidbody>(); }

    headless::Harness h_;
    CueController* cue_ = nullptr;
};

}  // namespace eb::game::testing
