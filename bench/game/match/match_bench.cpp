// A headless offline match played by the scripted player, rack to winner
// (wall-clock time per match), and the frame time of the table scene while
// the break shot runs.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine/core/engine_internal.h"
#include "engine/headless/harness.h"
#include "engine/input/input_state.h"
#include "game/app/autoplay.h"
#include "game/app/game_scene.h"
#include "game/app/match_pieces.h"
#include "game/app/menu_scene.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/state/game_manager.h"

namespace {

using namespace eb;
using namespace eb::game;

void offlineMatchState(std::uint32_t seed) {
    GameManager::Instance() = GameManager{};
    GameManager& gm = GameManager::Instance();
    gm.offlineMode = true;
    gm.roomOwner = true;
    gm.tableNumber = 0;
    gameSceneSetup().rackSeed = seed;
}

void BM_AutoplayMatch(benchmark::State& state) {
    std::uint32_t seed = 1;
    std::int64_t frames = 0, shots = 0;
    for (auto _ : state) {
        state.PauseTiming();
        offlineMatchState(seed);
        auto h = std::make_unique<headless::Harness>();
        h->registerScene("GameScene", buildGameScene);
        h->registerScene("Menu", buildMenuScene);
        Engine* e = &h->engine();
        AutoplayOptions options;
        options.seed = seed++;
        options.quitWhenDone = true;
        PointerHands hands;
        hands.down = [e](Vec2 p) { input::pointerDown(*e, p); };
        hands.move = [e](Vec2 p) { input::pointerMove(*e, p); };
        hands.up = [e](Vec2 p) { input::pointerUp(*e, p); };
        startAutoplay(options, hands);
        h->loadScene("GameScene");
        state.ResumeTiming();
        int f = 0;
        while (!core::quitRequested(*e) && f < 60 * 60 * 60) {
            h->step(1);
            ++f;
        }
        frames += f;
        state.PauseTiming();
        h.reset();
        state.ResumeTiming();
    }
    state.counters["frames_per_match"] = benchmark::Counter(double(frames) / double(state.iterations()));
    state.counters["game_seconds_per_match"] = benchmark::Counter(double(frames) / 60.0 / double(state.iterations()));
    (void)shots;
}
BENCHMARK(BM_AutoplayMatch)->Unit(benchmark::kMillisecond)->Iterations(10);

// One frame (1/60 s: four physics steps) of the table scene during the
// first second of a full-power break.
void BM_TableFrameDuringShot(benchmark::State& state) {
    std::unique_ptr<headless::Harness> h;
    CueController* cue = nullptr;
    int frame = 0;
    std::uint32_t seed = 1;
    auto rack = [&] {
        offlineMatchState(seed++);
        h = std::make_unique<headless::Harness>();
        h->registerScene("GameScene", buildGameScene);
        h->loadScene("GameScene");
        h->step(2);
        cue = GameManager::Instance().cueController;
        cue->aimAlong({1, 0, 0});
        cue->armShot(50);
        frame = 0;
    };
    rack();
    for (auto _ : state) {
        if (frame == 60) {
            state.PauseTiming();
            rack();
            state.ResumeTiming();
        }
        h->step(1);
        ++frame;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableFrameDuringShot)->Unit(benchmark::kMicrosecond);

}  // namespace
