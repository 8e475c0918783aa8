#pragma once
// Drives BackendService::handle directly (no listener) on a test database.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "server/backend/backend_service.h"
#include "test_databases.h"

namespace eb::testing {

struct Reply {
    int status = 0;
    nlohmann::json body;
    std::string raw;
};

class ServiceHarness {
public:
    explicit ServiceHarness(const TestDatabase& db, void (*tweak)(backend::BackendSettings&) = nullptr) {
        backend::BackendSettings s;
        s.storage = db.settings();
        s.tokenSecret = "test-secret-0123456789abcdef";
        s.minimumPasswordHash = true;
        s.authPerAddressPerMinute = 100000;
        s.publicUrl = "http://game.test";
        if (tweak) tweak(s);
        service = std::make_unique<backend::BackendService>(s);
    }

    Reply call(const std::string& method, const std::string& path, const std::string& body = "",
               const std::string& ticket = "", std::map<std::string, std::string> query = {},
               const std::string& address = "127.0.0.1") {
        net::HttpRequest r;
        r.method = method;
        r.path = path;
        r.body = body;
        r.query = std::move(query);
        r.remoteAddress = address;
        if (!ticket.empty()) r.headers["authorization"] = "Bearer " + ticket;
        auto resp = service->handle(r);
        Reply out{resp.status, nlohmann::json::parse(resp.body, nullptr, false), resp.body};
        return out;
    }
    Reply post(const std::string& path, const nlohmann::json& body, const std::string& ticket = "") {
        return call("POST", path, body.dump(), ticket);
    }
    Reply get(const std::string& path, const std::string& ticket, std::map<std::string, std::string> query = {}) {
        return call("GET", path, "", ticket, std::move(query));
    }

    struct Player {
        std::string id, ticket;
    };
    // A new guest account.
    Player guest(const std::string& displayName = "") {
        auto r = post("/v1/auth/custom", {{"custom_id", "guest-" + randomSuffix()}, {"create", true}});
        EXPECT_EQ(r.status, 200) << r.raw;
        Player p{r.body.value("player_id", ""), r.body.value("session_ticket", "")};
        if (!displayName.empty()) {
            auto n = post("/v1/players/me/display-name", {{"display_name", displayName}}, p.ticket);
            EXPECT_EQ(n.status, 200) << n.raw;
        }
        return p;
    }

    std::unique_ptr<backend::BackendService> service;
};

}  // namespace eb::testing
