// The match link's figures.
//
//   BM_EventSize/<code>    payload bytes and the frames on the wire (client to
//                          server, server to client) of one event of each code
//   BM_ShotTraffic         bytes per second of a typical online shot, by phase
//   BM_AdmitSnapshot       the inbound gate on one snapshot (sender, shape, numbers)
//   BM_TurnChangeLatency   event 9 raised by one client until the other has it,
//                          through a real eightball-server on loopback
#include <benchmark/benchmark.h>

#include <chrono>

#include "game/app/autoplay_log.h"
#include "game/link/event_codec.h"
#include "game/link/event_codes.h"
#include "game/link/room_link.h"
#include "protocol/realtime_protocol.h"
#include "protocol/value_codec.h"
#include "tests/clients/multiplayer/mp_test_util.h"

namespace eb::game {
namespace {

EventPayload typical(const ev::EventSpec& e) {
    switch (e.kind) {
        case ev::PayloadKind::None: return std::monostate{};
        case ev::PayloadKind::Int: return std::int32_t(1);
        case ev::PayloadKind::Bool: return true;
        case ev::PayloadKind::Text:
            if (e.code == ev::ShotReport) {
                autoplay::ShotFacts f;   // a break: six balls reach a cushion, two drop
                f.firstContact = 1;
                f.cushionsAfterContact = 9;
                f.cushionBalls = {3, 5, 9, 11, 12, 14};
                f.potted = {{5, 3}, {12, 6}};
                return autoplay::encodeFacts(f);
            }
            return std::string(e.code == ev::Ready ? "3-20" : "You failed to hit solid ball");
        case ev::PayloadKind::Vector: return Vec3{1.25f, -0.69f, -0.24f};
        case ev::PayloadKind::Rotation: return Quat::euler(0, 0, 41.5f);
        case ev::PayloadKind::VectorArray:
        case ev::PayloadKind::RackOrNone: return std::vector<Vec3>(std::size_t(e.count), Vec3{1.1f, -0.4f, -0.24f});
    }
    return {};
}

struct Sizes {
    std::size_t payload, up, down;
};
Sizes sizes(std::uint8_t code) {
    const std::string payload = mp::encodeValue(encodePayload(typical(*ev::findEvent(code))));
    std::string up, down;
    proto::encode(proto::ClientMessage{proto::RaiseEvent{code, proto::Receivers::All, payload}}, up);
    proto::encodeEvent(code, 2, payload, down);
    return {payload.size(), up.size(), down.size()};
}

void BM_EventSize(benchmark::State& state) {
    const auto code = std::uint8_t(state.range(0));
    Sizes s{};
    for (auto _ : state) {
        s = sizes(code);
        benchmark::DoNotOptimize(s);
    }
    state.SetLabel(ev::findEvent(code)->name);
    state.counters["payload_bytes"] = double(s.payload);
    state.counters["up_frame_bytes"] = double(s.up);
    state.counters["down_frame_bytes"] = double(s.down);
}
void eventCodes(benchmark::internal::Benchmark* b) {
    for (const ev::EventSpec& e : ev::allEvents()) b->Arg(e.code);
}
BENCHMARK(BM_EventSize)->Apply(eventCodes);

// A typical shot at 60 frames and 240 physics steps a second: 2 s of aiming
// (event 7 on the frames the cue turns, about every third frame), 0.5 s of
// pulling the power bar (event 8 every frame), the strike, 6 s of rolling
// (event 5 every 16th step), and the end (6, 18, 12). Each event reaches the
// server once and comes back to both players (receivers all).
void BM_ShotTraffic(benchmark::State& state) {
    double aimBps = 0, pullBps = 0, rollBps = 0, shotBytes = 0;
    for (auto _ : state) {
        aimBps = 20.0 * double(sizes(ev::CueRotation).up + 2 * sizes(ev::CueRotation).down);
        pullBps = 60.0 * double(sizes(ev::CuePull).up + 2 * sizes(ev::CuePull).down);
        rollBps = (240.0 / 16.0) * double(sizes(ev::Snapshot).up + 2 * sizes(ev::Snapshot).down);
        shotBytes = 2 * aimBps + 0.5 * pullBps + 6 * rollBps;
        for (std::uint8_t c : {ev::ShotStruck, ev::FinalSnapshot, ev::ShotJudged, ev::KeepTurn})
            shotBytes += double(sizes(c).up + 2 * sizes(c).down);
        benchmark::DoNotOptimize(shotBytes);
    }
    state.counters["aiming_bytes_per_s"] = aimBps;
    state.counters["pulling_bytes_per_s"] = pullBps;
    state.counters["rolling_bytes_per_s"] = rollBps;
    state.counters["shot_bytes"] = shotBytes;
    state.counters["shot_bytes_per_s"] = shotBytes / 8.5;
}
BENCHMARK(BM_ShotTraffic);

void BM_AdmitSnapshot(benchmark::State& state) {
    const mp::Value snapshot = mp::Value::vectors(std::vector<Vec3>(48, Vec3{1.1f, -0.4f, -0.24f}));
    for (auto _ : state) {
        AdmittedEvent a = admitEvent(ev::Snapshot, snapshot, 2, 1, 2);
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(BM_AdmitSnapshot);

// The watcher's turn change follows the shooter's stop by a fixed part (the
// stop test runs every 10th frame, then 0.1 s until event 9: 0.1-0.27 s at
// 60 fps) and the network part measured here: event 9 from the shooter's
// raise until the watcher's service() hands it over.
void BM_TurnChangeLatency(benchmark::State& state) {
    test::ServerProcess server;
    test::TestPlayer shooter(server, "bench-shooter"), watcher(server, "bench-watcher");
    if (!shooter.connect() || !watcher.connect()) {
        state.SkipWithError("cannot connect");
        return;
    }
    mp::RoomOptions options;
    options.isVisible = false;
    shooter.client.joinOrCreateRoom("bench", options);
    test::pumpUntil({&shooter}, [&] { return shooter.rec.has("joined"); });
    watcher.client.joinOrCreateRoom("bench", options);
    test::pumpUntil({&shooter, &watcher}, [&] { return watcher.rec.has("joined"); });
    const mp::Value cue = encodePayload(Vec3{1.25f, -0.69f, -0.24f});
    for (auto _ : state) {
        const std::size_t before = watcher.rec.events.size();
        const auto start = std::chrono::steady_clock::now();
        shooter.client.raiseEvent(ev::PassTurn, cue, mp::ReceiverGroup::Others);
        while (watcher.rec.events.size() == before) watcher.client.service();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_TurnChangeLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
}  // namespace eb::game
