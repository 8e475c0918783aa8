// Session tickets, realtime tokens and reset tokens never appear in the
// server's log (even at debug level) or in GET /metrics, whichever path they
// take: accepted, refused, unknown, or in a query string.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "protocol/realtime_protocol.h"
#include "server/common/token.h"
#include "tests/support/raw_ws_client.h"
#include "tests/support/realtime_frames.h"
#include "tests/support/server_process.h"

namespace eb::test {
namespace {

TEST(LogHygiene, TicketsAndTokensStayOutOfLogsAndMetrics) {
    ServerOptions o;
    o.env = {{"EIGHTBALL_LOG_LEVEL", "debug"}};
    ServerProcess server(o);
    GuestSession a = server.signInGuest("A1"), b = server.signInGuest("B2");
    const std::string resetToken = token::base64UrlEncode(token::randomBytes(32));
    const std::string host = server.host();
    const unsigned short port = server.port();

    // Tickets accepted, unknown, and on a failing call.
    EXPECT_EQ(httpRequest(host, port, "GET", "/v1/players/me/data", "", {"Authorization: Bearer " + a.sessionTicket})
                  .status,
              200);
    EXPECT_EQ(httpRequest(host, port, "GET", "/v1/players/me/data", "",
                          {"Authorization: Bearer " + a.sessionTicket + "x"})
                  .status,
              401);
    EXPECT_EQ(httpRequest(host, port, "POST", "/v1/players/me/data", "{not json",
                          {"Authorization: Bearer " + b.sessionTicket, "Content-Type: application/json"})
                  .status,
              400);
    // A reset token in the query and in a form body.
    httpRequest(host, port, "GET", "/v1/auth/reset?token=" + resetToken);
    httpRequest(host, port, "POST", "/v1/auth/reset", "token=" + resetToken + "&password=another-pass-1",
                {"Content-Type: application/x-www-form-urlencoded"});
    // Realtime tokens accepted, refused for another user, and a ticket offered as a token.
    EXPECT_TRUE(realtimeAuthAccepted(server, a.playerId, a.realtimeToken));
    EXPECT_FALSE(realtimeAuthAccepted(server, a.playerId, b.realtimeToken));
    EXPECT_FALSE(realtimeAuthAccepted(server, b.playerId, b.sessionTicket));

    auto metrics = httpRequest(host, server.metricsPort(), "GET", "/metrics");
    ASSERT_EQ(metrics.status, 200);
    ASSERT_EQ(WEXITSTATUS(server.stop()), 0);  // flushes the log
    std::string log = server.log();
    // The paths above did log: the check below looks at real lines.
    ASSERT_NE(log.find("authentication refused"), std::string::npos) << log;
    ASSERT_NE(log.find("authenticated user=" + a.playerId), std::string::npos) << log;

    struct Secret {
        const char* what;
        std::string text;
    } secrets[] = {
        {"A's ticket", a.sessionTicket},
        {"B's ticket", b.sessionTicket},
        {"A's token", a.realtimeToken},
        {"B's token", b.realtimeToken},
        {"a token's signature", a.realtimeToken.substr(a.realtimeToken.find('.') + 1)},
        {"the reset token", resetToken},
    };
    for (auto& s : secrets) {
        ASSERT_GE(s.text.size(), 20u) << s.what;
        EXPECT_EQ(log.find(s.text), std::string::npos) << s.what << " in the log";
        EXPECT_EQ(metrics.body.find(s.text), std::string::npos) << s.what << " in /metrics";
    }
}

}  // namespace
}  // namespace eb::test
