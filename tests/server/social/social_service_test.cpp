// The social network's stand-in: its login page hands a token only to a
// loopback address, and its graph answers only for a token it issued.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "server/social/social_service.h"

using eb::net::HttpRequest;
using eb::social::SocialService;
using nlohmann::json;

namespace {

std::vector<eb::social::SocialUser> seed() {
    auto path = std::filesystem::temp_directory_path() / ("social_users_" + std::to_string(::getpid()) + ".json");
    std::ofstream(path) << R"({"users": [
        {"id": "1", "first_name": "Ada", "last_name": "Rook", "password": "ada-secret", "friends": ["2", "3"]},
        {"id": "2", "first_name": "Ben", "password": "ben-secret"},
        {"id": "3", "first_name": "Cleo", "password": "cleo-secret"}]})";
    auto users = eb::social::loadUsers(path.string());
    std::filesystem::remove(path);
    return users;
}

HttpRequest request(const std::string& method, const std::string& path, const std::string& token = "",
                    std::map<std::string, std::string> query = {}, const std::string& body = "") {
    HttpRequest r;
    r.method = method;
    r.path = path;
    r.query = std::move(query);
    r.body = body;
    r.headers["host"] = "social.test";
    if (!token.empty()) r.headers["authorization"] = "Bearer " + token;
    return r;
}

std::string location(const eb::net::HttpResponse& r) {
    for (const auto& [k, v] : r.headers)
        if (k == "Location") return v;
    return "";
}

TEST(SocialStandIn, TheLoginPageRedirectsATokenToLoopbackOnly) {
    SocialService s({}, "secret-0123456789abcdef", seed());
    struct Case {
        std::string form;
        int status;
    };
    for (const auto& c : {Case{"user=1&password=ada-secret&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb&state=x1", 302},
                          Case{"user=1&password=wrong&redirect_uri=http%3A%2F%2F127.0.0.1%2Fcb", 401},
                          Case{"user=9&password=ada-secret&redirect_uri=http%3A%2F%2F127.0.0.1%2Fcb", 401},
                          Case{"user=1&password=ada-secret&redirect_uri=http%3A%2F%2Fevil.test%2Fcb", 400},
                          Case{"user=1&password=ada-secret&redirect_uri=http%3A%2F%2F127.0.0.1.evil.test%2Fcb", 400}}) {
        auto r = s.handle(request("POST", "/social/oauth", "", {}, c.form));
        EXPECT_EQ(r.status, c.status) << c.form;
        EXPECT_EQ(location(r).empty(), c.status != 302) << c.form;
    }
    auto ok = s.handle(request("POST", "/social/oauth", "", {},
                               "user=1&password=ada-secret&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fcb&state=x1"));
    std::string to = location(ok);
    ASSERT_EQ(to.rfind("http://127.0.0.1:5000/cb#access_token=", 0), 0u) << to;
    EXPECT_NE(to.find("&user_id=1&"), std::string::npos);
    EXPECT_NE(to.find("&state=x1"), std::string::npos);
    std::string token = to.substr(to.find('=') + 1, to.find('&') - to.find('=') - 1);
    EXPECT_EQ(s.userOfToken(token), "1");
}

TEST(SocialStandIn, TheGraphAnswersForItsOwnTokensOnly) {
    SocialService s({}, "secret-0123456789abcdef", seed());
    SocialService other({}, "another-secret-0123456789", seed());
    const std::string ada = s.tokenFor("1");
    EXPECT_EQ(s.handle(request("GET", "/social/me", other.tokenFor("1"))).status, 401);
    EXPECT_EQ(s.handle(request("GET", "/social/me")).status, 401);

    auto name = json::parse(s.handle(request("GET", "/social/me", ada, {{"fields", "first_name"}})).body);
    EXPECT_EQ(name["first_name"], "Ada");
    auto pic = json::parse(
        s.handle(request("GET", "/social/me", ada, {{"fields", "picture.width(200).height(200)"}})).body);
    EXPECT_EQ(pic["picture"]["data"]["url"], "http://social.test/social/pictures/1.png");
    auto png = s.handle(request("GET", "/social/pictures/1.png"));
    EXPECT_EQ(png.contentType, "image/png");
    EXPECT_EQ(png.body.substr(1, 3), "PNG");

    // Ben has used the game (his token was checked), Cleo has not.
    s.userOfToken(s.tokenFor("2"));
    auto friends = json::parse(s.handle(request("GET", "/social/me/friends", ada)).body)["data"];
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0]["id"], "2");
    auto invitable = json::parse(s.handle(request("GET", "/social/me/invitable_friends", ada)).body)["data"];
    ASSERT_EQ(invitable.size(), 1u);
    EXPECT_EQ(invitable[0]["id"], "3");

    EXPECT_EQ(s.handle(request("POST", "/social/me/apprequests", ada, {}, R"({"to":["3"],"message":"play"})")).status, 200);
    EXPECT_EQ(s.handle(request("POST", "/social/me/apprequests", s.tokenFor("2"), {}, R"({"to":["3"]})")).status, 400);
    auto inbox = json::parse(s.handle(request("GET", "/social/me/apprequests", s.tokenFor("3"))).body)["data"];
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0]["from"]["id"], "1");
    auto posted = s.handle(request("POST", "/social/me/feed", ada, {}, R"({"link":"http://game.test"})"));
    ASSERT_EQ(posted.status, 200);
    // The post is kept, so its author can be asked for; an unknown id is not.
    auto post = s.post(json::parse(posted.body)["id"]);
    ASSERT_TRUE(post.has_value());
    EXPECT_EQ(post->author, "1");
    EXPECT_EQ(post->link, "http://game.test");
    EXPECT_FALSE(s.post("1_999999").has_value());
}

TEST(SocialStandIn, AMalformedUsersFileIsRefused) {
    auto path = std::filesystem::temp_directory_path() / ("social_bad_" + std::to_string(::getpid()) + ".json");
    for (const char* text : {R"({"users": [{"id": "1", "password": "ada-secret", "friends": ["7"]}]})",
                             R"({"users": [{"id": "1"}]})", R"([1, 2])"}) {
        std::ofstream(path) << text;
        EXPECT_THROW(eb::social::loadUsers(path.string()), std::runtime_error) << text;
    }
    std::filesystem::remove(path);
}

TEST(SocialStandIn, AnInviteeCountsAsAcceptedOnlyAfterComingToTheGame) {
    auto users = seed();
    users[0].friends.insert("4");
    users.push_back(eb::social::SocialUser{"4", "Dora", "", "dora-secret", {"1"}});
    SocialService s({}, "secret-0123456789abcdef", users);
    const std::string ada = s.tokenFor("1");
    ASSERT_TRUE(s.userOfToken(s.tokenFor("2")));  // Ben already plays
    EXPECT_EQ(s.handle(request("POST", "/social/me/apprequests", ada, {}, R"({"to":["2","3"]})")).status, 200);
    EXPECT_EQ(s.handle(request("POST", "/social/me/apprequests", ada, {}, R"({"to":["3"]})")).status, 200);
    EXPECT_TRUE(s.acceptedInvitees("1").empty());
    ASSERT_TRUE(s.userOfToken(s.tokenFor("3")));  // Cleo comes to the game
    ASSERT_TRUE(s.userOfToken(s.tokenFor("2")));
    EXPECT_EQ(s.acceptedInvitees("1"), std::vector<std::string>{"3"});  // once, and not Ben
    // Dora came before she was asked: not the invitation's doing.
    ASSERT_TRUE(s.userOfToken(s.tokenFor("4")));
    EXPECT_EQ(s.handle(request("POST", "/social/me/apprequests", ada, {}, R"({"to":["4"]})")).status, 200);
    EXPECT_EQ(s.acceptedInvitees("1"), std::vector<std::string>{"3"});
    EXPECT_TRUE(s.acceptedInvitees("3").empty());
}

}  // namespace
