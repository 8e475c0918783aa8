#include "tools/loadgen/guest_sign_in.h"

#include <spdlog/spdlog.h>

#include <deque>
#include <memory>
#include <thread>

#include "clients/backend/http_backend.h"

namespace eb::loadgen {

namespace {

using Clock = std::chrono::steady_clock;

// One client of the backend signing guests in one after another: sign-in,
// then the token, then the next guest (the backend keeps one session at a time).
struct Lane {
    std::unique_ptr<clients::HttpBackend> backend;
    int current = -1;  // index of the guest under way, or -1
};

}  // namespace

std::string httpBaseOf(const std::string& host, unsigned short port) {
    bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

SignInOutcome signInGuests(const std::vector<std::string>& customIds, const SignInOptions& o) {
    SignInOutcome out;
    out.guests.resize(customIds.size());
    std::deque<int> pending;
    for (size_t i = 0; i < customIds.size(); ++i) pending.push_back(static_cast<int>(i));
    size_t done = 0;
    auto end = Clock::now() + o.limit;
    auto resumeAt = Clock::now();
    bool warned = false;

    std::vector<std::unique_ptr<Lane>> lanes;
    int count = std::max(1, std::min<int>(o.parallel, static_cast<int>(customIds.size())));
    for (int i = 0; i < count; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->backend = std::make_unique<clients::HttpBackend>(clients::HttpBackendOptions{o.baseUrl, 10000});
        lanes.push_back(std::move(lane));
    }

    auto failed = [&](Lane* lane, const char* step) {
        return [&, lane, step](const platform::BackendError& e) {
            int index = lane->current;
            lane->current = -1;
            if (e.httpStatus == 429) {
                ++out.rateLimited;
                pending.push_front(index);
                resumeAt = Clock::now() + o.retryAfter;
                if (!warned) {
                    warned = true;
                    spdlog::warn("loadgen: the server limits sign-ins per address; waiting. Start it with "
                                 "backend.auth_per_address_per_minute of at least {} "
                                 "(EIGHTBALL_BACKEND_AUTH_PER_ADDRESS_PER_MINUTE) for load tests",
                                 customIds.size());
                }
                return;
            }
            if (out.error.empty())
                out.error = std::string(step) + " of " + customIds[static_cast<size_t>(index)] + " failed: " +
                            (e.httpStatus ? std::to_string(e.httpStatus) + " " : "") + e.code + " " + e.message;
        };
    };

    auto start = [&](Lane* lane, int index) {
        lane->current = index;
        lane->backend->loginWithCustomId(
            customIds[static_cast<size_t>(index)], true,
            [&, lane, index](const platform::LoginResult& r) {
                out.guests[static_cast<size_t>(index)].playerId = r.playerId;
                lane->backend->getRealtimeToken(
                    [&, lane, index](const platform::ServiceToken& t) {
                        out.guests[static_cast<size_t>(index)].realtimeToken = t.token;
                        lane->current = -1;
                        ++done;
                    },
                    failed(lane, "realtime token"));
            },
            failed(lane, "guest sign-in"));
    };

    while (done < customIds.size() && out.error.empty()) {
        auto now = Clock::now();
        if (now > end) {
            out.error = "sign-in of " + std::to_string(customIds.size()) + " guests did not finish in " +
                        std::to_string(o.limit.count()) + " s (" + std::to_string(done) + " done" +
                        (out.rateLimited ? ", " + std::to_string(out.rateLimited) +
                                               " refused by the server's sign-in limit per address: raise "
                                               "backend.auth_per_address_per_minute"
                                         : std::string()) +
                        ")";
            break;
        }
        for (auto& lane : lanes) {
            if (lane->current < 0 && !pending.empty() && now >= resumeAt) {
                start(lane.get(), pending.front());
                pending.pop_front();
            }
            lane->backend->service();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    lanes.clear();  // drops requests still under way before the callbacks' captures go
    out.ok = out.error.empty();
    return out;
}

}  // namespace eb::loadgen
