#include "server/backend/rate_limiter.h"

namespace eb::backend {

bool RateLimiter::allow(const std::string& key, long long now) {
    std::lock_guard lock(mutex_);
    prune(now);
    Window& w = windows_[key];
    if (now - w.start >= window_) w = Window{now, 0};
    if (w.count >= limit_) return false;
    ++w.count;
    return true;
}

bool RateLimiter::blocked(const std::string& key, long long now) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(key);
    return it != windows_.end() && now - it->second.start < window_ && it->second.count >= limit_;
}

void RateLimiter::reset(const std::string& key) {
    std::lock_guard lock(mutex_);
    windows_.erase(key);
}

void RateLimiter::prune(long long now) {
    // Drop finished windows now and then, so the map stays small.
    if (now - lastPrune_ < window_ && windows_.size() < 100000) return;
    lastPrune_ = now;
    for (auto it = windows_.begin(); it != windows_.end();)
        it = now - it->second.start >= window_ ? windows_.erase(it) : std::next(it);
}

}  // namespace eb::backend
