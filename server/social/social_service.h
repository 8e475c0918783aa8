#pragma once
// The social network's stand-in: what the game and the backend use of a
// real network, over HTTP under /social/.
//
//   GET  /social/oauth?redirect_uri=U&state=S   the login page (HTML form)
//   POST /social/oauth                          the form; answers 302 to
//        U#access_token=T&expires_in=N&user_id=I&state=S (U must be a loopback address)
//   GET  /social/me?fields=first_name,picture.width(200).height(200)
//   GET  /social/me/friends                     friends who use the game
//   GET  /social/me/invitable_friends           friends who do not yet
//   GET  /social/me/apprequests, POST {"to": [ids], "message"}   app requests
//   POST /social/me/feed {"link", "message"}    a shared link
//   GET  /social/debug_token?input_token=T      whose token it is
//   GET  /social/pictures/ID.png                a user's profile picture
//
// Graph calls take the token as "Authorization: Bearer T" or access_token=T.
// Users are seeded from the settings' users file (see users.json). Tokens
// are signed with the server's secret, so they outlive a restart.
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/net/http_types.h"

namespace eb {
class Config;
}

namespace eb::social {

struct SocialUser {
    std::string id;
    std::string firstName, lastName;
    std::string password;  // stand-in data from the users file
    std::set<std::string> friends;
};

struct SocialSettings {
    std::string usersFile;                             // social.users_file
    std::chrono::seconds tokenTtl{60 * 86400};         // social.token_ttl_seconds
    std::string publicUrl;                             // social.public_url; empty: from the request's Host
    static SocialSettings fromConfig(const Config& config);
};

// Reads {"users": [{"id", "first_name", "last_name", "password", "friends": [ids]}]};
// friendships hold both ways. Throws std::runtime_error on a malformed file.
std::vector<SocialUser> loadUsers(const std::string& file);

class SocialService {
public:
    SocialService(SocialSettings settings, std::string secret, std::vector<SocialUser> users);

    net::HttpResponse handle(const net::HttpRequest& request);
    // The user id of a live access token.
    std::optional<std::string> userOfToken(const std::string& token);
    // A token for a user (the login page's result).
    std::string tokenFor(const std::string& userId);
    // The contacts who came to the game after fromUserId's app request: they
    // did not use it when asked, and have used it since. Each appears once.
    std::vector<std::string> acceptedInvitees(const std::string& fromUserId);
    // A post on a user's feed, by its id; the newest 10,000 are kept.
    struct Post {
        std::string author, link;
        long long postedAt = 0;  // unix seconds
    };
    std::optional<Post> post(const std::string& postId);

private:
    struct AppRequest {
        std::string id, from, to, message;
        bool invitation = false;  // the recipient did not use the game when asked
        bool accepted = false;    // ... and has used it since
    };
    net::HttpResponse loginPage(const net::HttpRequest& r, int status, const std::string& notice);
    net::HttpResponse login(const net::HttpRequest& r);
    net::HttpResponse graph(const net::HttpRequest& r, const std::vector<std::string>& path);
    std::string pictureUrl(const net::HttpRequest& r, const std::string& id) const;

    SocialSettings settings_;
    std::string secret_;
    std::map<std::string, SocialUser> users_;
    std::mutex mutex_;
    std::set<std::string> usedGame_;  // users who signed in to the game at least once
    std::vector<AppRequest> requests_;
    std::map<std::string, Post> posts_;
    std::deque<std::string> postOrder_;  // oldest first, to drop beyond the cap
    long long nextId_ = 1;
};

// The picture of a user id: a PNG of size x size pixels.
std::string picturePng(const std::string& userId, int size);

}  // namespace eb::social
