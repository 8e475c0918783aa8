#pragma once
// Signs the load generator's clients in the way the game signs in: a guest
// account by custom id (POST /v1/auth/custom, created on first use), then a
// realtime token with the session ticket (POST /v1/tokens/realtime), through
// clients/backend.
//
// The backend limits sign-ins per address (backend.auth_per_address_per_minute,
// 60 by default), and every client here comes from the same loopback address:
// a server under load test is started with a higher limit, e.g.
//   EIGHTBALL_BACKEND_AUTH_PER_ADDRESS_PER_MINUTE=20000 eightball-server ...
// When the server answers 429 anyway, the sign-ins wait and try again until
// the time limit passes.
#include <chrono>
#include <string>
#include <vector>

namespace eb::loadgen {

struct GuestCredentials {
    std::string playerId;       // the realtime user id
    std::string realtimeToken;
};

struct SignInOutcome {
    bool ok = false;
    std::vector<GuestCredentials> guests;  // one per custom id, in order (all set when ok)
    int rateLimited = 0;                   // 429 answers seen
    std::string error;                     // why not ok
};

struct SignInOptions {
    std::string baseUrl;                   // "http://127.0.0.1:PORT"
    int parallel = 16;                     // sign-ins under way at once
    std::chrono::seconds limit{120};       // for all of them, waiting on 429 included
    std::chrono::milliseconds retryAfter{2000};  // pause of all sign-ins after a 429
};

SignInOutcome signInGuests(const std::vector<std::string>& customIds, const SignInOptions& options);

// "http://HOST:PORT" for "ws://HOST:PORT/path" ("[::1]" stays bracketed).
std::string httpBaseOf(const std::string& host, unsigned short port);

}  // namespace eb::loadgen
