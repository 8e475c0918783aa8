#pragma once
// Fixed-window counters per key ("address 10.0.0.1", "email a@x.org"), kept
// in memory on each node. Thread-safe.
#include <mutex>
#include <string>
#include <unordered_map>

namespace eb::backend {

class RateLimiter {
public:
    RateLimiter(long long limit, long long windowSeconds) : limit_(limit), window_(windowSeconds) {}
    // Counts one event for key; false when the key has used up its window.
    bool allow(const std::string& key, long long now);
    // True when key has reached the limit in the current window (no count).
    bool blocked(const std::string& key, long long now);
    void reset(const std::string& key);

private:
    struct Window {
        long long start = 0;
        long long count = 0;
    };
    void prune(long long now);

    long long limit_, window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Window> windows_;
    long long lastPrune_ = 0;
};

}  // namespace eb::backend
