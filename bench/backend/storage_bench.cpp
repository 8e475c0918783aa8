// Storage throughput on SQLite (and PostgreSQL when EB_TEST_PG_URL is set):
// record reads and writes from several threads, as the HTTP workers do.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <random>

#include "server/storage/storage.h"

namespace {

using namespace eb::storage;

// Removes the benchmark's data folder or schema at exit (declared first, so it goes last).
struct DirGuard {
    std::filesystem::path path;
    std::string pgUrl, schema;
    ~DirGuard() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
        if (schema.empty()) return;
        try {
            openPostgres(pgUrl, "", 1)->transaction(TxMode::Write, [&](Tx& tx) {
                tx.exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
            });
        } catch (...) {
        }
    }
};

struct Fixture {
    DirGuard dir;
    std::string schema;
    std::unique_ptr<Storage> st;
    std::vector<std::string> players;
};

Fixture& fixture(const std::string& kind) {
    static std::map<std::string, std::unique_ptr<Fixture>> all;
    auto& f = all[kind];
    if (f) return *f;
    f = std::make_unique<Fixture>();
    StorageSettings s;
    std::string suffix = std::to_string(std::random_device{}());
    if (kind == "postgres") {
        s.postgresUrl = std::getenv("EB_TEST_PG_URL") ? std::getenv("EB_TEST_PG_URL") : "";
        s.postgresSchema = "bench_" + suffix;
        f->dir.pgUrl = s.postgresUrl;
        f->dir.schema = s.postgresSchema;
    } else {
        f->dir.path = std::filesystem::temp_directory_path() / ("eb_bench_" + suffix);
        std::filesystem::create_directories(f->dir.path);
        s.sqlitePath = (f->dir.path / "backend.sqlite").string();
    }
    s.connections = 16;
    f->st = Storage::open(s);
    for (int i = 0; i < 64; ++i) {
        char id[17];
        std::snprintf(id, sizeof id, "%016X", 0x1000 + i);
        f->players.push_back(id);
        f->st->createPlayer(id, "custom", "bench-" + std::string(id), "", "", 1);
        f->st->updateData(id, {{"Coins", "100"}, {"PlayerName", "Bench"}, {"Cues", "'0'"}}, true, 200);
    }
    return *f;
}

void recordRead(benchmark::State& state, const std::string& kind) {
    if (kind == "postgres" && !std::getenv("EB_TEST_PG_URL")) {
        state.SkipWithError("EB_TEST_PG_URL not set");
        return;
    }
    auto& f = fixture(kind);
    size_t i = state.thread_index();
    for (auto _ : state) {
        auto d = f.st->data(f.players[i++ % f.players.size()], {"Coins", "PlayerName"}, false);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(state.iterations());
}

void recordWrite(benchmark::State& state, const std::string& kind) {
    if (kind == "postgres" && !std::getenv("EB_TEST_PG_URL")) {
        state.SkipWithError("EB_TEST_PG_URL not set");
        return;
    }
    auto& f = fixture(kind);
    size_t i = state.thread_index();
    long long n = 0;
    for (auto _ : state) {
        f.st->updateData(f.players[i++ % f.players.size()], {{"Coins", std::to_string(++n)}}, true, 200);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(recordRead, sqlite, std::string("sqlite"))->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(recordWrite, sqlite, std::string("sqlite"))->Threads(1)->Threads(8)->Threads(16)->UseRealTime();
BENCHMARK_CAPTURE(recordRead, postgres, std::string("postgres"))->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(recordWrite, postgres, std::string("postgres"))->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
