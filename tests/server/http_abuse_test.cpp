// The HTTP side of a real server under abuse from loopback addresses (each
// 127.0.0.x standing in for one outside client): malformed framing, idle and
// half-sent connections, connection caps, password-hash storms, /metrics.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ctime>
#include <nlohmann/json.hpp>
#include <thread>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "protocol/realtime_protocol.h"
#include "server/storage/storage.h"
#include "tests/support/raw_ws_client.h"
#include "tests/support/realtime_frames.h"
#include "tests/support/server_process.h"

namespace eb::test {
namespace {

// A plain TCP connection from a chosen loopback source address.
class RawConn {
public:
    RawConn(const std::string& from, unsigned short port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in src{};
        src.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &src.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src);
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0;
    }
    ~RawConn() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConn(const RawConn&) = delete;
    RawConn& operator=(const RawConn&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& data) {
        return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
    }
    // Everything until the server closes the connection or `limit` passes.
    struct Read {
        std::string data;
        bool closed = false;
    };
    Read readUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        Read r;
        auto end = std::chrono::steady_clock::now() + limit;
        char buf[4096];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return r;
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                r.closed = true;
                return r;
            }
            r.data.append(buf, static_cast<size_t>(n));
        }
    }
    // The status of the first answer on the connection (0: none).
    int status(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto r = readUntilClosed(limit);
        return r.data.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(r.data.c_str() + 9) : 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

TEST(HttpAbuse, MalformedFramingIsAnswered400) {
    ServerProcess server;
    struct Case {
        const char* name;
        std::string request;
    };
    const std::string head = "POST /v1/auth/custom HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
    for (const auto& c : std::vector<Case>{
             {"length and chunked", head + "Content-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
             {"two lengths", head + "Content-Length: 2\r\nContent-Length: 4\r\n\r\n{}{}"},
             {"two equal lengths", head + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}"},
             {"negative length", head + "Content-Length: -1\r\n\r\n"},
             {"NUL in a header", head + "X-Note: a" + std::string(1, '\0') + "b\r\nContent-Length: 2\r\n\r\n{}"},
             {"unknown transfer coding", head + "Transfer-Encoding: gzip, chunked2\r\n\r\n"},
         }) {
        RawConn conn("127.0.0.1", server.port());
        ASSERT_TRUE(conn.connected());
        ASSERT_TRUE(conn.send(c.request));
        EXPECT_EQ(conn.status(), 400) << c.name;
    }
    EXPECT_EQ(httpRequest(server.host(), server.port(), "GET", "/health").status, 200);
}

TEST(HttpAbuse, HalfSentRequestsTimeOutAndCannotLockOthersOut) {
    ServerOptions o;
    o.env = {{"EIGHTBALL_SERVER_HEADER_TIMEOUT_SECONDS", "1"},
             {"EIGHTBALL_SERVER_MAX_CONNECTIONS", "8"},
             {"EIGHTBALL_SERVER_MAX_CONNECTIONS_PER_ADDRESS", "4"}};
    ServerProcess server(o);
    // One address holds its four connections with half-sent requests; a
    // fifth is closed at once.
    std::vector<std::unique_ptr<RawConn>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConn>("127.0.0.2", server.port()));
        ASSERT_TRUE(held.back()->send("GET /health HTTP/1.1\r\nHost: x\r\n"));
    }
    RawConn fifth("127.0.0.2", server.port());
    auto refused = fifth.readUntilClosed(std::chrono::seconds(5));
    EXPECT_TRUE(refused.closed);
    EXPECT_TRUE(refused.data.empty());
    // Other addresses fill the server to its cap with half-sent requests too...
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConn>("127.0.0." + std::to_string(3 + i), server.port()));
        ASSERT_TRUE(held.back()->send("GET /health HTTP/1.1\r\nHost: x\r\n"));
    }
    // ...and still a new client gets in: it takes the place of the longest waiting one.
    RawConn fresh("127.0.0.9", server.port());
    ASSERT_TRUE(fresh.send("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(fresh.status(), 200);
    // The half-sent requests are closed after the header time-out.
    for (auto& c : held) EXPECT_TRUE(c->readUntilClosed(std::chrono::seconds(10)).closed);
}

TEST(HttpAbuse, PasswordHashStormsAreRefusedWith503AndOtherCallsGoOn) {
    ServerOptions o;
    o.env = {{"EIGHTBALL_BACKEND_PASSWORD_HASH", "interactive"},
             {"EIGHTBALL_SERVER_HASH_THREADS", "1"},
             {"EIGHTBALL_SERVER_HASH_QUEUE", "1"}};
    ServerProcess server(o);
    auto guest = server.signInGuest("reader");
    // Many wrong sign-ins at once from many addresses (each within its own
    // per-address limit).
    const std::string body = R"({"email":"victim@example.org","password":"wrong-password"})";
    std::vector<std::unique_ptr<RawConn>> storm;
    for (int i = 0; i < 12; ++i) {
        storm.push_back(std::make_unique<RawConn>("127.0.1." + std::to_string(10 + i), server.port()));
        ASSERT_TRUE(storm.back()->send("POST /v1/auth/email HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                       "Content-Type: application/json\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    auto profile = httpRequest(server.host(), server.port(), "GET", "/v1/players/me/profile", "",
                               {"Authorization: Bearer " + guest.sessionTicket});
    EXPECT_EQ(profile.status, 200) << profile.body;
    int busy = 0, refused = 0;
    for (auto& c : storm) {
        auto r = c->readUntilClosed();
        int status = r.data.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(r.data.c_str() + 9) : 0;
        if (status == 503) {
            ++busy;
            EXPECT_NE(r.data.find("Retry-After: 1"), std::string::npos) << r.data;
        } else {
            EXPECT_EQ(status, 401) << r.data;
            ++refused;
        }
    }
    EXPECT_GE(busy, 1);     // the hashing queue holds two at a time
    EXPECT_GE(refused, 1);  // and those are answered
}

TEST(HttpAbuse, MetricsAreServedOnlyOnTheirOwnAddressOrWithTheToken) {
    ServerOptions o;
    o.env = {{"EIGHTBALL_SERVER_METRICS_TOKEN", "metrics-token-0123456789"}};
    ServerProcess server(o);
    ASSERT_NE(server.metricsPort(), 0);
    EXPECT_EQ(httpRequest(server.host(), server.port(), "GET", "/metrics").status, 404);
    EXPECT_EQ(httpRequest(server.host(), server.port(), "GET", "/metrics", "", {"Authorization: Bearer wrong"}).status,
              404);
    EXPECT_EQ(httpRequest(server.host(), server.port(), "GET", "/metrics", "",
                          {"Authorization: Bearer metrics-token-0123456789"})
                  .status,
              200);
    auto own = httpRequest(server.host(), server.metricsPort(), "GET", "/metrics");
    EXPECT_EQ(own.status, 200);
    EXPECT_NE(own.body.find("eightball_connections"), std::string::npos);
    // The metrics address serves nothing else.
    EXPECT_EQ(httpRequest(server.host(), server.metricsPort(), "GET", "/v1/players/me/profile").status, 404);
}

TEST(HttpAbuse, APasswordResetRevokesRealtimeTokens) {
    ServerProcess server;
    auto call = [&](const std::string& path, const nlohmann::json& body, const std::string& ticket = "") {
        std::vector<std::string> headers = {"Content-Type: application/json"};
        if (!ticket.empty()) headers.push_back("Authorization: Bearer " + ticket);
        auto r = httpRequest(server.host(), server.port(), "POST", path, body.dump(), headers);
        return std::make_pair(r.status, nlohmann::json::parse(r.body, nullptr, false));
    };
    auto [regStatus, reg] = call("/v1/auth/register", {{"email", "owner@example.org"}, {"password", "old-password"}});
    ASSERT_EQ(regStatus, 200);
    const std::string player = reg["player_id"];
    auto [tokStatus, tok] = call("/v1/tokens/realtime", nlohmann::json::object(), reg["session_ticket"]);
    ASSERT_EQ(tokStatus, 200);
    const std::string oldToken = tok["token"];
    ASSERT_TRUE(realtimeAuthAccepted(server, player, oldToken));

    // The reset link from the queued mail (no mail server here: read the outbox).
    ASSERT_EQ(call("/v1/auth/recovery", {{"email", "owner@example.org"}}).first, 202);
    std::string link;
    {
        storage::StorageSettings st;
        st.sqlitePath = server.dataDir() + "/backend.sqlite";
        st.connections = 1;
        auto mails = storage::Storage::open(st)->dueMails(static_cast<long long>(std::time(nullptr)) + 1, 10);
        ASSERT_EQ(mails.size(), 1u);
        auto at = mails[0].body.find("token=");
        ASSERT_NE(at, std::string::npos);
        link = mails[0].body.substr(at + 6, mails[0].body.find('\n', at) - at - 6);
    }
    ASSERT_EQ(call("/v1/auth/reset", {{"token", link}, {"password", "new-password"}}).first, 200);
    EXPECT_FALSE(realtimeAuthAccepted(server, player, oldToken)) << "a token from before the reset";

    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // a later millisecond than the reset
    auto [inStatus, in] = call("/v1/auth/email", {{"email", "owner@example.org"}, {"password", "new-password"}});
    ASSERT_EQ(inStatus, 200);
    auto [newStatus, fresh] = call("/v1/tokens/realtime", nlohmann::json::object(), in["session_ticket"]);
    ASSERT_EQ(newStatus, 200);
    EXPECT_TRUE(realtimeAuthAccepted(server, player, fresh["token"]));
}

TEST(HttpAbuse, AnEmptyDatabaseInAFolderInUseIsRefused) {
    TempDir dir;
    ServerOptions o;
    o.dataDir = dir.path() + "/data";
    o.env = {{"EIGHTBALL_TOKEN_SECRET", ""}};  // the folder keeps its own secret, as in production
    {
        ServerProcess first(o);
        first.signInGuest("A1");
    }
    // The database file is emptied (a failed copy, a full disk): starting
    // would serve a new, empty database with every account gone.
    { std::ofstream(o.dataDir + "/backend.sqlite", std::ios::trunc); }
    std::filesystem::remove(o.dataDir + "/backend.sqlite-wal");
    o.startTimeout = std::chrono::milliseconds(5000);
    try {
        ServerProcess second(o);
        FAIL() << "the server started on an empty database";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("is empty"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace eb::test
