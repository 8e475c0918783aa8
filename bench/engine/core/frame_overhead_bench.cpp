// Engine overhead per frame, headless: 200 objects, each with a behaviour that
// has Update and FixedUpdate hooks (four fixed steps per 60 fps frame), half of
// them with a child, some delayed calls and coroutines running. The behaviours
// do almost nothing, so the time is the engine's own. Target: under 50 us.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/engine.h"

namespace {

using namespace eb;

struct Busy : Behaviour {
    float x = 0;
    int fixed = 0;
    void FixedUpdate() override { ++fixed; }
    void Update() override { x += Time::deltaTime(); }
};

struct Sequenced : Busy {
    void Start() override {
        startCoroutine(loop());
        invokeRepeating("tick", 0.1f, 0.1f, [this] { ++fixed; });
    }
    Routine loop() {
        for (;;) {
            co_await waitSeconds(0.05f);
            co_await nextFrame();
        }
    }
};

void BM_FrameOverhead(benchmark::State& state) {
    const int objects = int(state.range(0));
    std::string dir = (std::filesystem::temp_directory_path() / "eb-bench-core").string();
    EngineOptions o;
    o.dataDir = dir;
    Engine engine(o);
    for (int i = 0; i < objects; ++i) {
        GameObject& g = engine.createObject("Object" + std::to_string(i));
        g.setTag(i % 2 ? "Ball" : "Untagged");
        if (i % 10 == 0) g.addComponent<Sequenced>();
        else g.addComponent<Busy>();
        if (i % 2 == 0) engine.createObject("Child", &g.transform());
    }
    engine.runFrame(1.0f / 60);
    for (auto _ : state) engine.runFrame(1.0f / 60);
    state.SetItemsProcessed(state.iterations());  // frames per second
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_FrameOverhead)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
