// Frame time of the full table scene (felt, rails, pockets, 16 balls with
// shadows, cue, guide lines, players' panel) at 1280x720, on whatever GL the
// machine has (Mesa llvmpipe here). Run under xvfb-run or SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/render/art.h"
#include "engine/render/demo_table.h"
#include "engine/render/renderer.h"

using namespace eb;
using namespace eb::render;

namespace {

Renderer& shared(int w, int h, int msaa = 0) {
    static std::unique_ptr<Renderer> renderers[2];
    auto& r = renderers[msaa > 1 ? 1 : 0];
    if (!r) {
        WindowOptions o;
        o.width = w;
        o.height = h;
        o.hidden = true;
        o.vsync = false;
        o.highDpi = false;
        o.msaaSamples = msaa;
        r = std::make_unique<Renderer>(o);
    }
    r->setWindowSize(w, h);
    return *r;
}

// Balls scattered over the table, turned, as during a shot.
DemoTable midGame() {
    DemoTable t = DemoTable::racked(false, 3);
    for (int n = 1; n < 16; ++n) {
        Vec3& p = t.positions[std::size_t(n)];
        p.x = -3.4f + float((n * 37) % 68) / 10.0f;
        p.y = -1.6f + float((n * 53) % 32) / 10.0f;
    }
    return t;
}

void BM_TableFrame(benchmark::State& state) {
    int w = int(state.range(0)), h = int(state.range(1));
    Renderer& r = shared(w, h, int(state.range(2)));
    if (!r.ok()) {
        state.SkipWithError("no GL context");
        return;
    }
    DemoTable t = midGame();
    View v = demoView(t, float(r.width()) / float(r.height()));
    DrawList list;
    for (auto _ : state) {
        list.clear();
        buildDemoTable(r, t, r.width(), r.height(), list);
        r.render(v, list);
        r.finish();
    }
    state.counters["items"] = double(list.size());
    state.counters["drawCalls"] = double(r.lastFrameStats().drawCalls);
    state.counters["cpu_ms"] = r.lastFrameStats().cpuMillis;
}
// Arguments: width, height, multisampling (0 = off, the default).
BENCHMARK(BM_TableFrame)
    ->Args({1280, 720, 0})
    ->Args({720, 1280, 0})
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_TableDrawListOnly(benchmark::State& state) {
    Renderer& r = shared(1280, 720);
    if (!r.ok()) {
        state.SkipWithError("no GL context");
        return;
    }
    DemoTable t = midGame();
    DrawList list;
    for (auto _ : state) {
        list.clear();
        buildDemoTable(r, t, 1280, 720, list);
        benchmark::DoNotOptimize(list.items().data());
    }
}
BENCHMARK(BM_TableDrawListOnly)->Unit(benchmark::kMicrosecond);

void BM_BallPictures(benchmark::State& state) {
    auto font = Font::sans(true);
    int n = 0;
    for (auto _ : state) {
        Image img = makeBallImage(n++ % 16, font.get(), 512);
        benchmark::DoNotOptimize(img.rgba.data());
    }
}
BENCHMARK(BM_BallPictures)->Unit(benchmark::kMillisecond);

void BM_RendererStartup(benchmark::State& state) {
    for (auto _ : state) {
        WindowOptions o;
        o.width = 1280;
        o.height = 720;
        o.hidden = true;
        o.vsync = false;
        Renderer r(o);
        DrawList empty;
        r.render(View{}, empty);
        r.finish();
    }
}
BENCHMARK(BM_RendererStartup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
