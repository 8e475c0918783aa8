#pragma once
// HTTP(S) GETs on one worker thread (libcurl multi interface, so a slow answer
// does not hold up the others). Finished transfers wait in a queue until the
// main thread collects them with poll(); callbacks therefore run on the main
// thread, during a frame.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/engine.h"

namespace eb::io {

class Downloader {
public:
    using Done = std::function<void(const DownloadResult&)>;
    // Largest body accepted; a longer answer fails.
    static constexpr std::size_t kMaxBody = 32u << 20;

    Downloader();
    ~Downloader();
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Starts a request; `owner` (may be null) ties the callback to a behaviour.
    std::uint64_t get(const std::string& url, Done done, float timeoutSeconds, const void* owner = nullptr);
    // Drops the callbacks of an owner that goes away (the transfers still finish).
    void forgetOwner(const void* owner);
    // Hands out the finished transfers (main thread). Returns how many ran.
    int poll(const std::function<void(const Done&, const DownloadResult&)>& deliver);
    std::size_t pending() const;

private:
    struct Request {
        std::uint64_t id;
        std::string url;
        long timeoutMs;
    };
    struct Finished {
        std::uint64_t id;
        DownloadResult result;
    };
    void worker();
    void wake();

    mutable std::mutex mutex_;
    std::deque<Request> queue_;
    std::vector<Finished> finished_;
    bool stop_ = false;
    void* multi_ = nullptr;  // CURLM*
    std::thread thread_;

    struct Callback {
        Done done;
        const void* owner;
    };
    std::unordered_map<std::uint64_t, Callback> callbacks_;  // main thread only
    std::uint64_t nextId_ = 1;
};

}  // namespace eb::io
