// The backend service's request handling without the network: an
// authenticated record read and write through BackendService::handle on
// SQLite, from one and from several threads (the HTTP workers).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

#include "server/backend/backend_service.h"

namespace {

using namespace eb;

// Removes the benchmark's data folder at exit (declared first, so it goes last).
struct DirGuard {
    std::filesystem::path path;
    ~DirGuard() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

struct Fixture {
    DirGuard dir;
    std::unique_ptr<backend::BackendService> service;
    std::vector<std::string> tickets;
};

Fixture& fixture() {
    static std::unique_ptr<Fixture> f;
    if (f) return *f;
    f = std::make_unique<Fixture>();
    auto dir = std::filesystem::temp_directory_path() / ("eb_service_bench_" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    f->dir.path = dir;
    backend::BackendSettings s;
    s.storage.sqlitePath = (dir / "backend.sqlite").string();
    s.storage.connections = 16;
    s.tokenSecret = "bench-secret-0123456789abcdef";
    s.authPerAddressPerMinute = 1000000;
    f->service = std::make_unique<backend::BackendService>(s);
    for (int i = 0; i < 64; ++i) {
        net::HttpRequest r;
        r.method = "POST";
        r.path = "/v1/auth/custom";
        r.body = "{\"custom_id\":\"bench-" + std::to_string(i) + "\",\"create\":true}";
        auto j = nlohmann::json::parse(f->service->handle(r).body);
        f->tickets.push_back(j["session_ticket"]);
        net::HttpRequest w;
        w.method = "POST";
        w.path = "/v1/players/me/data";
        w.headers["authorization"] = "Bearer " + f->tickets.back();
        w.body = R"({"data":{"Coins":"100","PlayerName":"Bench"},"permission":"public"})";
        f->service->handle(w);
    }
    return *f;
}

void handleRead(benchmark::State& state) {
    auto& f = fixture();
    size_t i = state.thread_index();
    net::HttpRequest r;
    r.method = "GET";
    r.path = "/v1/players/me/data";
    r.query["keys"] = "Coins,PlayerName";
    for (auto _ : state) {
        r.headers["authorization"] = "Bearer " + f.tickets[i++ % f.tickets.size()];
        auto resp = f.service->handle(r);
        if (resp.status != 200) state.SkipWithError("read failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void handleWrite(benchmark::State& state) {
    auto& f = fixture();
    size_t i = state.thread_index();
    net::HttpRequest r;
    r.method = "POST";
    r.path = "/v1/players/me/data";
    long long n = 0;
    for (auto _ : state) {
        r.headers["authorization"] = "Bearer " + f.tickets[i++ % f.tickets.size()];
        r.body = "{\"data\":{\"Coins\":\"" + std::to_string(++n) + "\"},\"permission\":\"public\"}";
        auto resp = f.service->handle(r);
        if (resp.status != 200) state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(handleRead)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(handleWrite)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
