// The aim cast and the guide-line update, as the shooting device runs them
// after every rotation step: the full rack on the table, the cue turned a
// little each time (target: under 20 microseconds).
#include <benchmark/benchmark.h>

#include "engine/headless/harness.h"
#include "game/app/game_scene.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/state/game_manager.h"

namespace {

void BM_AimCastAndGuideLines(benchmark::State& state) {
    auto& gm = eb::game::GameManager::Instance();
    gm.resetAllData();
    gm.offlineMode = true;
    gm.roomOwner = true;
    eb::headless::HarnessOptions options;
    options.ui = false;
    eb::headless::Harness h(options);
    h.registerScene("GameScene", eb::game::buildGameScene);
    h.loadScene("GameScene");
    h.step(2);
    auto* cue = h.get("WhiteBall").getComponent<eb::game::CueController>();
    float angle = -20;
    long atBall = 0;
    for (auto _ : state) {
        angle = angle > 20 ? -20 : angle + 0.37f;   // sweeps across the rack and the cushions
        cue->cue->transform().setRotation(eb::Quat::euler(0, 0, angle));
        cue->drawTargetLines();
        atBall += cue->ballCollideFirst;
        benchmark::DoNotOptimize(cue->endPosition);
    }
    state.counters["aimed_at_a_ball"] = double(atBall) / double(state.iterations());
}
BENCHMARK(BM_AimCastAndGuideLines)->Unit(benchmark::kMicrosecond);

}  // namespace
