#include "engine/io/downloader.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace eb::io {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::uint64_t id;
    std::string url;
    long timeoutMs;
    std::string body;
    bool tooLarge = false;
    CURL* easy = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    if (t->body.size() + n > Downloader::kMaxBody) {
        t->tooLarge = true;
        return 0;  // aborts the transfer
    }
    t->body.append(data, n);
    return n;
}

CURL* makeEasy(Transfer& t) {
    CURL* easy = curl_easy_init();
    if (!easy) return nullptr;
    curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, t.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, t.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // Only web addresses: no file://, no other schemes, also not through redirects.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(Downloader::kMaxBody));
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "eightball/1");
    return easy;
}

DownloadResult resultOf(CURL* easy, CURLcode code, Transfer& t) {
    DownloadResult r;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    r.status = int(status);
    if (code == CURLE_OK) {
        if (status >= 200 && status < 300) {
            r.ok = true;
            r.body = std::move(t.body);
        } else {
            r.error = "HTTP " + std::to_string(status);
            r.body = std::move(t.body);
        }
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
        r.error = "timed out after " + std::to_string(t.timeoutMs) + " ms";
    } else if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        r.error = "answer larger than " + std::to_string(Downloader::kMaxBody) + " bytes";
    } else {
        r.error = t.errorBuffer[0] ? std::string(t.errorBuffer) : std::string(curl_easy_strerror(code));
    }
    return r;
}

}  // namespace

Downloader::Downloader() {
    globalInit();
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { worker(); });
}

Downloader::~Downloader() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake();
    if (thread_.joinable()) thread_.join();
    curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void Downloader::wake() {
    if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

std::uint64_t Downloader::get(const std::string& url, Done done, float timeoutSeconds, const void* owner) {
    std::uint64_t id = nextId_++;
    if (!(timeoutSeconds > 0) || !std::isfinite(timeoutSeconds)) timeoutSeconds = 20;
    long ms = std::max(1L, long(std::lround(double(timeoutSeconds) * 1000.0)));
    callbacks_[id] = Callback{std::move(done), owner};
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(Request{id, url, ms});
    }
    wake();
    return id;
}

void Downloader::forgetOwner(const void* owner) {
    if (!owner) return;
    for (auto& [id, cb] : callbacks_)
        if (cb.owner == owner) cb.done = nullptr;
}

std::size_t Downloader::pending() const { return callbacks_.size(); }

int Downloader::poll(const std::function<void(const Done&, const DownloadResult&)>& deliver) {
    std::vector<Finished> done;
    {
        std::lock_guard lock(mutex_);
        if (finished_.empty()) return 0;
        done.swap(finished_);
    }
    int ran = 0;
    for (Finished& f : done) {
        auto it = callbacks_.find(f.id);
        if (it == callbacks_.end()) continue;
        Done cb = std::move(it->second.done);
        callbacks_.erase(it);
        if (!cb) continue;  // its owner is gone
        deliver(cb, f.result);
        ++ran;
    }
    return ran;
}

void Downloader::worker() {
    auto* multi = static_cast<CURLM*>(multi_);
    std::vector<std::unique_ptr<Transfer>> active;
    for (;;) {
        std::deque<Request> incoming;
        {
            std::lock_guard lock(mutex_);
            if (stop_) break;
            incoming.swap(queue_);
        }
        for (Request& r : incoming) {
            auto t = std::make_unique<Transfer>();
            t->id = r.id;
            t->url = std::move(r.url);
            t->timeoutMs = r.timeoutMs;
            CURL* easy = makeEasy(*t);
            if (!easy || curl_multi_add_handle(multi, easy) != CURLM_OK) {
                if (easy) curl_easy_cleanup(easy);
                DownloadResult fail;
                fail.error = "cannot start the download";
                std::lock_guard lock(mutex_);
                finished_.push_back({t->id, std::move(fail)});
                continue;
            }
            t->easy = easy;
            active.push_back(std::move(t));
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            CURL* easy = msg->easy_handle;
            Transfer* t = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            DownloadResult r = resultOf(easy, msg->data.result, *t);
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            {
                std::lock_guard lock(mutex_);
                finished_.push_back({t->id, std::move(r)});
            }
            std::erase_if(active, [t](const std::unique_ptr<Transfer>& p) { return p.get() == t; });
        }
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    // Abandon what is still running.
    for (auto& t : active) {
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
    }
}

}  // namespace eb::io
