#include "server/social/social_service.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "server/common/config.h"
#include "server/common/token.h"
#include "server/net/url.h"
#include "server/net/json_response.h"

namespace eb::social {

using Json = nlohmann::json;

namespace {

constexpr const char* kAudience = "social";
constexpr size_t kMaxRequests = 10000;
constexpr size_t kMaxPosts = 10000;

net::HttpResponse graphError(int status, const std::string& type, const std::string& message) {
    return net::jsonResponse(status, Json{{"error", {{"type", type}, {"message", message}}}});
}

std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string urlEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Only the game on this device receives tokens: http://127.x.x.x[:port]/... or http://localhost[:port]/...
bool isLoopbackRedirect(const std::string& uri) {
    const std::string scheme = "http://";
    if (uri.rfind(scheme, 0) != 0 || uri.size() > 512 || uri.find('#') != std::string::npos) return false;
    std::string rest = uri.substr(scheme.size());
    std::string host = rest.substr(0, rest.find_first_of(":/?#"));
    if (rest.find('@') != std::string::npos && rest.find('@') < rest.find('/')) return false;
    if (host == "localhost") return true;
    if (host.rfind("127.", 0) != 0) return false;
    for (char c : host)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.')) return false;
    return true;
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> out;
    std::stringstream in(path);
    std::string part;
    while (std::getline(in, part, '/'))
        if (!part.empty()) out.push_back(part);
    return out;
}

}  // namespace

SocialSettings SocialSettings::fromConfig(const Config& c) {
    SocialSettings s;
    s.usersFile = c.get("social.users_file");
    s.tokenTtl = std::chrono::seconds(std::max(60LL, c.getInt("social.token_ttl_seconds", 60 * 86400)));
    s.publicUrl = c.get("social.public_url");
    while (!s.publicUrl.empty() && s.publicUrl.back() == '/') s.publicUrl.pop_back();
    return s;
}

std::vector<SocialUser> loadUsers(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("social: cannot read the users file " + file);
    Json doc = Json::parse(in, nullptr, false);
    if (!doc.is_object() || !doc.contains("users") || !doc["users"].is_array())
        throw std::runtime_error("social: " + file + " is not {\"users\": [...]}");
    std::map<std::string, SocialUser> users;
    for (const auto& u : doc["users"]) {
        if (!u.is_object() || !u.value("id", Json()).is_string() || !u.value("password", Json()).is_string())
            throw std::runtime_error("social: every user in " + file + " needs a text id and password");
        SocialUser user;
        user.id = u["id"].get<std::string>();
        user.firstName = u.value("first_name", std::string());
        user.lastName = u.value("last_name", std::string());
        user.password = u["password"].get<std::string>();
        if (user.id.empty() || user.id.size() > 32 || user.password.size() < 6)
            throw std::runtime_error("social: ids are 1 to 32 characters and passwords at least 6");
        for (const auto& f : u.value("friends", Json::array()))
            if (f.is_string()) user.friends.insert(f.get<std::string>());
        if (!users.emplace(user.id, user).second) throw std::runtime_error("social: user " + user.id + " given twice");
    }
    for (auto& [id, user] : users)
        for (const auto& f : user.friends) {
            auto it = users.find(f);
            if (it == users.end()) throw std::runtime_error("social: user " + id + " has an unknown friend " + f);
            it->second.friends.insert(id);
        }
    std::vector<SocialUser> out;
    for (auto& [id, user] : users) out.push_back(std::move(user));
    return out;
}

SocialService::SocialService(SocialSettings settings, std::string secret, std::vector<SocialUser> users)
    : settings_(std::move(settings)), secret_(std::move(secret)) {
    for (auto& u : users) users_.emplace(u.id, std::move(u));
}

std::string SocialService::tokenFor(const std::string& userId) {
    return token::make(secret_, userId, kAudience, settings_.tokenTtl);
}

std::optional<std::string> SocialService::userOfToken(const std::string& t) {
    auto claims = token::verify(secret_, t, kAudience);
    if (!claims || !users_.count(claims->userId)) return std::nullopt;
    std::lock_guard lock(mutex_);
    usedGame_.insert(claims->userId);
    for (auto& q : requests_)
        if (q.to == claims->userId && q.invitation) q.accepted = true;
    return claims->userId;
}

std::vector<std::string> SocialService::acceptedInvitees(const std::string& fromUserId) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& q : requests_)
        if (q.from == fromUserId && q.accepted && std::find(out.begin(), out.end(), q.to) == out.end())
            out.push_back(q.to);
    return out;
}

std::optional<SocialService::Post> SocialService::post(const std::string& postId) {
    std::lock_guard lock(mutex_);
    auto it = posts_.find(postId);
    if (it == posts_.end()) return std::nullopt;
    return it->second;
}

std::string SocialService::pictureUrl(const net::HttpRequest& r, const std::string& id) const {
    std::string base = settings_.publicUrl;
    if (base.empty()) base = "http://" + r.header("host");
    return base + "/social/pictures/" + id + ".png";
}

net::HttpResponse SocialService::handle(const net::HttpRequest& r) {
    try {
        auto path = split(r.path);
        if (path.size() < 2 || path[0] != "social") return graphError(404, "NotFound", "no such path");
        if (path[1] == "oauth" && path.size() == 2) {
            if (r.method == "GET") return loginPage(r, 200, "");
            if (r.method == "POST") return login(r);
            return graphError(405, "MethodNotAllowed", "GET or POST");
        }
        if (path[1] == "pictures" && path.size() == 3 && r.method == "GET") {
            std::string file = path[2];
            const std::string ext = ".png";
            if (file.size() <= ext.size() || file.compare(file.size() - ext.size(), ext.size(), ext) != 0)
                return graphError(404, "NotFound", "no such picture");
            std::string id = file.substr(0, file.size() - ext.size());
            if (!users_.count(id)) return graphError(404, "NotFound", "no such picture");
            net::HttpResponse png;
            png.contentType = "image/png";
            png.body = picturePng(id, 200);
            return png;
        }
        return graph(r, path);
    } catch (const std::exception& e) {
        spdlog::warn("social: {} {}: {}", r.method, r.path, e.what());
        return graphError(400, "BadRequest", "the request could not be read");
    }
}

net::HttpResponse SocialService::loginPage(const net::HttpRequest& r, int status, const std::string& notice) {
    auto q = [&](const char* k) {
        auto it = r.query.find(k);
        return it == r.query.end() ? std::string() : it->second;
    };
    net::HttpResponse page;
    page.status = status;
    page.contentType = "text/html; charset=utf-8";
    page.headers.emplace_back("Cache-Control", "no-store");
    page.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
    page.body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Log in</title></head>"
                "<body style=\"font-family:sans-serif;max-width:24em;margin:2em auto\"><h1>Log in</h1>" +
                (notice.empty() ? "" : "<p>" + htmlEscape(notice) + "</p>") +
                "<form method=\"post\" action=\"/social/oauth\"><input type=\"hidden\" name=\"redirect_uri\" value=\"" +
                htmlEscape(q("redirect_uri")) + "\"><input type=\"hidden\" name=\"state\" value=\"" + htmlEscape(q("state")) +
                "\"><p><label>User id<br><input name=\"user\" required></label></p><p><label>Password<br><input "
                "type=\"password\" name=\"password\" required></label></p><p><button type=\"submit\">Log in</button>"
                "</p></form></body></html>";
    return page;
}

net::HttpResponse SocialService::login(const net::HttpRequest& r) {
    if (r.body.size() > 4096) return graphError(413, "TooLarge", "form too large");
    auto form = net::parseQuery(r.body);
    net::HttpRequest again = r;
    again.query = form;
    const std::string redirect = form["redirect_uri"];
    if (!isLoopbackRedirect(redirect)) return loginPage(again, 400, "This app's return address is not allowed.");
    auto it = users_.find(form["user"]);
    if (it == users_.end() || !token::constantTimeEquals(it->second.password, form["password"]))
        return loginPage(again, 401, "The user id or password is wrong.");
    std::string fragment = "access_token=" + urlEncode(tokenFor(it->first)) +
                           "&expires_in=" + std::to_string(settings_.tokenTtl.count()) + "&user_id=" +
                           urlEncode(it->first) + "&granted_scopes=public_profile,email,user_friends&state=" +
                           urlEncode(form["state"]);
    net::HttpResponse out;
    out.status = 302;
    out.contentType = "text/plain";
    out.headers.emplace_back("Location", redirect + "#" + fragment);
    out.headers.emplace_back("Cache-Control", "no-store");
    return out;
}

net::HttpResponse SocialService::graph(const net::HttpRequest& r, const std::vector<std::string>& path) {
    std::string t;
    const std::string auth = r.header("authorization");
    if (auth.rfind("Bearer ", 0) == 0) t = auth.substr(7);
    else if (auto it = r.query.find("access_token"); it != r.query.end()) t = it->second;
    if (path[1] == "debug_token" && path.size() == 2) {
        auto it = r.query.find("input_token");
        auto user = it == r.query.end() ? std::nullopt : userOfToken(it->second);
        return net::jsonResponse(200, Json{{"data", {{"is_valid", user.has_value()}, {"user_id", user.value_or("")}}}});
    }
    auto me = userOfToken(t);
    if (!me) return graphError(401, "OAuthException", "Invalid OAuth access token");
    if (path[1] != "me") return graphError(404, "NotFound", "no such path");
    const SocialUser& user = users_.at(*me);
    auto summary = [&](const SocialUser& u) {
        return Json{{"id", u.id}, {"first_name", u.firstName}, {"name", u.firstName + " " + u.lastName},
                    {"picture", {{"data", {{"url", pictureUrl(r, u.id)}}}}}};
    };

    if (path.size() == 2 && r.method == "GET") {
        auto it = r.query.find("fields");
        std::string fields = it == r.query.end() ? "id,name" : it->second;
        Json out{{"id", user.id}};
        std::stringstream in(fields);
        std::string f;
        while (std::getline(in, f, ',')) {
            if (f == "first_name") out["first_name"] = user.firstName;
            else if (f == "last_name") out["last_name"] = user.lastName;
            else if (f == "name") out["name"] = user.firstName + " " + user.lastName;
            else if (f.rfind("picture", 0) == 0)
                out["picture"] = {{"data", {{"url", pictureUrl(r, user.id)}, {"width", 200}, {"height", 200}}}};
        }
        return net::jsonResponse(200, out);
    }
    if (path.size() != 3) return graphError(404, "NotFound", "no such path");
    std::lock_guard lock(mutex_);
    if ((path[2] == "friends" || path[2] == "invitable_friends") && r.method == "GET") {
        const bool playing = path[2] == "friends";
        Json data = Json::array();
        for (const auto& f : user.friends)
            if (usedGame_.count(f) == (playing ? 1u : 0u)) data.push_back(summary(users_.at(f)));
        return net::jsonResponse(200, Json{{"data", data}, {"summary", {{"total_count", user.friends.size()}}}});
    }
    if (path[2] == "apprequests") {
        if (r.method == "GET") {
            Json data = Json::array();
            for (const auto& q : requests_)
                if (q.to == user.id)
                    data.push_back(Json{{"id", q.id}, {"from", summary(users_.at(q.from))}, {"message", q.message}});
            return net::jsonResponse(200, Json{{"data", data}});
        }
        Json body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.value("to", Json()).is_array() || body["to"].empty() || body["to"].size() > 50)
            return graphError(400, "BadRequest", "give \"to\": 1 to 50 friend ids");
        std::string message = body.value("message", std::string()).substr(0, 256);
        Json to = Json::array();
        std::string id = std::to_string(nextId_++);
        for (const auto& f : body["to"]) {
            if (!f.is_string() || !user.friends.count(f.get<std::string>()))
                return graphError(400, "BadRequest", "app requests go to friends only");
        }
        for (const auto& f : body["to"]) {
            if (requests_.size() >= kMaxRequests) requests_.erase(requests_.begin());
            const std::string recipient = f.get<std::string>();
            requests_.push_back(AppRequest{id, user.id, recipient, message, usedGame_.count(recipient) == 0, false});
            to.push_back(f);
        }
        return net::jsonResponse(200, Json{{"request", id}, {"to", to}});
    }
    if (path[2] == "feed" && r.method == "POST") {
        Json body = Json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.value("link", Json()).is_string() || body["link"].get<std::string>().size() > 512)
            return graphError(400, "BadRequest", "give a \"link\"");
        const std::string id = user.id + "_" + std::to_string(nextId_++);
        if (postOrder_.size() >= kMaxPosts) {
            posts_.erase(postOrder_.front());
            postOrder_.pop_front();
        }
        const long long now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        posts_[id] = Post{user.id, body["link"].get<std::string>(), now};
        postOrder_.push_back(id);
        return net::jsonResponse(200, Json{{"id", id}});
    }
    return graphError(404, "NotFound", "no such path");
}

}  // namespace eb::social
