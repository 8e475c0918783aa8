// UI costs per frame, headless: laying out and emitting the draw items of a
// full menu screen (with a 40-row list), hit testing a press, and a whole
// engine frame with the UI system.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "engine/core/engine_internal.h"
#include "engine/ui/ui_system.h"
#include "sample_screens.h"

namespace {

struct Scene {
    std::unique_ptr<eb::Engine> engine;
    eb::ui::UISystem* ui = nullptr;
    Scene() {
        eb::EngineOptions o;
        o.headless = true;
        engine = std::make_unique<eb::Engine>(o);
        engine->addSystem(eb::makeUISystem(o));
        eb::core::setScreenSize(*engine, 1280, 720);
        ui = engine->system<eb::ui::UISystem>();
        eb::uitest::buildMenuScreen(*engine, 40);
        eb::uitest::buildNicknameDialog(*engine);
        engine->runFrame(1.0f / 60.0f);
    }
};

void BM_BuildDrawList(benchmark::State& state) {
    Scene s;
    eb::render::DrawList list;
    for (auto _ : state) {
        list.clear();
        s.ui->buildDrawList(list, [](const eb::Texture&) { return eb::render::TextureId(0); });
        benchmark::DoNotOptimize(list.size());
    }
    state.counters["items"] = double(list.size());
}
BENCHMARK(BM_BuildDrawList)->Unit(benchmark::kMicrosecond);

void BM_UiHit(benchmark::State& state) {
    Scene s;
    for (auto _ : state) benchmark::DoNotOptimize(s.ui->uiHit({1000, 300}));
}
BENCHMARK(BM_UiHit)->Unit(benchmark::kMicrosecond);

void BM_EngineFrameWithMenu(benchmark::State& state) {
    Scene s;
    for (auto _ : state) s.engine->runFrame(1.0f / 60.0f);
}
BENCHMARK(BM_EngineFrameWithMenu)->Unit(benchmark::kMicrosecond);

// A paste of 100,000 characters into a field limited to 16: clamped, not slow.
void BM_HugePaste(benchmark::State& state) {
    Scene s;
    auto dialog = eb::uitest::buildNicknameDialog(*s.engine);
    std::string huge(100000, 'x');
    for (auto _ : state) {
        dialog.field->text.clear();
        dialog.field->caret = 0;
        dialog.field->insertText(huge);
        benchmark::DoNotOptimize(dialog.field->text.size());
    }
}
BENCHMARK(BM_HugePaste)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    spdlog::set_level(spdlog::level::err);   // the clamped paste logs a warning per run
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
