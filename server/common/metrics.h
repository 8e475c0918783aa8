#pragma once
// Counters and gauges of the server, rendered in the Prometheus text format
// for GET /metrics. Counters and gauges are lock-free to update; registering
// takes a lock. A name may carry labels: "eightball_errors_total{kind=\"flood\"}".
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace eb {

class Counter {
public:
    void add(uint64_t n = 1) { v_.fetch_add(n, std::memory_order_relaxed); }
    uint64_t value() const { return v_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> v_{0};
};

class Gauge {
public:
    void add(int64_t n = 1) { v_.fetch_add(n, std::memory_order_relaxed); }
    void sub(int64_t n = 1) { v_.fetch_sub(n, std::memory_order_relaxed); }
    void set(int64_t n) { v_.store(n, std::memory_order_relaxed); }
    int64_t value() const { return v_.load(std::memory_order_relaxed); }

private:
    std::atomic<int64_t> v_{0};
};

class Metrics {
public:
    // The same name returns the same object; references stay valid for the
    // registry's lifetime.
    Counter& counter(const std::string& name, const std::string& help);
    Gauge& gauge(const std::string& name, const std::string& help);
    // A gauge read when the metrics are rendered.
    void callbackGauge(const std::string& name, const std::string& help, std::function<double()> read,
                       const std::string& type = "gauge");

    std::string render() const;

    // Resident memory and CPU time of this process, from /proc/self.
    static long long residentKb();
    static double cpuSeconds();

private:
    struct Entry {
        std::string help, type;
        std::unique_ptr<Counter> counter;
        std::unique_ptr<Gauge> gauge;
        std::function<double()> read;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
};

}  // namespace eb
