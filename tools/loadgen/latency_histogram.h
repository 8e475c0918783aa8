#pragma once
// Lock-free latency histogram: 10 µs buckets up to 100 ms, then 1 ms buckets
// up to 10 s, one overflow bucket, and the exact maximum.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace eb::loadgen {

class LatencyHistogram {
public:
    static constexpr int64_t kFineNs = 10'000, kCoarseNs = 1'000'000;
    static constexpr size_t kFine = 10'000;   // up to 100 ms
    static constexpr size_t kCoarse = 9'900;  // 100 ms to 10 s
    static constexpr size_t kBuckets = kFine + kCoarse;

    LatencyHistogram() : buckets_(std::make_unique<std::array<std::atomic<uint64_t>, kBuckets + 1>>()) {
        for (auto& b : *buckets_) b.store(0, std::memory_order_relaxed);
    }

    void add(int64_t ns) {
        if (ns < 0) ns = 0;
        size_t i = ns < kFineNs * static_cast<int64_t>(kFine)
                       ? static_cast<size_t>(ns / kFineNs)
                       : std::min(kBuckets, kFine + static_cast<size_t>((ns - kFineNs * kFine) / kCoarseNs));
        (*buckets_)[i].fetch_add(1, std::memory_order_relaxed);
        count_.fetch_add(1, std::memory_order_relaxed);
        int64_t m = max_.load(std::memory_order_relaxed);
        while (ns > m && !max_.compare_exchange_weak(m, ns, std::memory_order_relaxed)) {
        }
    }

    void reset() {
        for (auto& b : *buckets_) b.store(0, std::memory_order_relaxed);
        count_ = 0;
        max_ = 0;
    }

    uint64_t count() const { return count_.load(); }
    double maxMs() const { return static_cast<double>(max_.load()) / 1e6; }

    // Upper edge of the bucket holding the q-quantile, in milliseconds.
    double quantileMs(double q) const {
        uint64_t total = 0;
        for (auto& b : *buckets_) total += b.load(std::memory_order_relaxed);
        if (total == 0) return 0;
        uint64_t want = static_cast<uint64_t>(q * static_cast<double>(total - 1)) + 1, seen = 0;
        for (size_t i = 0; i <= kBuckets; ++i) {
            seen += (*buckets_)[i].load(std::memory_order_relaxed);
            if (seen >= want) return std::min(maxMs(), upperEdgeMs(i));
        }
        return maxMs();
    }

private:
    static double upperEdgeMs(size_t i) {
        if (i < kFine) return static_cast<double>((i + 1) * kFineNs) / 1e6;
        return static_cast<double>(kFineNs * kFine + static_cast<int64_t>(i - kFine + 1) * kCoarseNs) / 1e6;
    }
    std::unique_ptr<std::array<std::atomic<uint64_t>, kBuckets + 1>> buckets_;
    std::atomic<uint64_t> count_{0};
    std::atomic<int64_t> max_{0};
};

}  // namespace eb::loadgen
