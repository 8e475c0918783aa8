// Sign-in by social-network token, refresh tickets for the automatic
// sign-in, sign-out, and the routing of these and of /v1/economy.
//
// A refresh ticket is a session row keyed by the hash of "refresh:" and the
// ticket, so it never works as a session ticket, ends with every session of
// the account (a password reset), and is used once: a refresh hands out a
// new one.
#include <spdlog/spdlog.h>

#include "server/backend/api_error.h"
#include "server/backend/backend_service.h"

namespace eb::backend {
namespace {

std::string refreshHash(const std::string& ticket) { return sha256Hex("refresh:" + ticket); }

bool isTicketText(const std::string& s) {
    if (s.size() < 16 || s.size() > 128) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

ApiError methodNotAllowed() { return ApiError(405, "method_not_allowed", "method not allowed on this path"); }

}  // namespace

std::optional<net::HttpResponse> BackendService::routeAccountsAndEconomy(const net::HttpRequest& r, const Segments& s) {
    const std::string& area = s[1];
    if (area == "auth" && s.size() == 3) {
        const std::string& what = s[2];
        if (what != "social" && what != "refresh" && what != "refresh-ticket" && what != "sign-out") return std::nullopt;
        if (r.method != "POST") throw methodNotAllowed();
        if (what == "social") return jsonResponse(200, authSocial(r));
        if (what == "refresh") return jsonResponse(200, authRefresh(r));
        const std::string caller = authenticate(r);
        if (what == "refresh-ticket") return jsonResponse(200, newRefreshTicket(caller));
        return jsonResponse(200, signOut(caller, r));
    }
    if (area != "economy") return std::nullopt;
    if (s.size() != 3) throw ApiError(404, "not_found", "no such API path");
    const std::string caller = authenticate(r);
    if (s[2] == "balance" || s[2] == "tables" || s[2] == "shop") {
        if (r.method != "GET") throw methodNotAllowed();
        if (s[2] == "shop") return jsonResponse(200, shopCatalogue());
        if (s[2] == "balance") return jsonResponse(200, Json{{"balance", storage_->coinBalance(caller)}});
        Json tables = Json::array();
        for (const auto& t : settings_.economy.tables) tables.push_back(Json{{"table", t.table}, {"fee", t.fee}});
        return jsonResponse(200, Json{{"tables", std::move(tables)}});
    }
    if (r.method != "POST") throw methodNotAllowed();
    return jsonResponse(200, economyOperation(caller, s[2], r));
}

Json BackendService::authSocial(const net::HttpRequest& r) {
    limitAddress(r);
    Json body = parseObject(r.body, settings_.limits);
    std::string accessToken = stringField(body, "access_token", 512);
    checkTitle(body);
    if (!settings_.social.userOf) throw ApiError(503, "social_unavailable", "social sign-in is not set up on this server");
    // The network says whose token it is; the client's word is never taken.
    auto userId = settings_.social.userOf(accessToken);
    if (!userId) throw ApiError(401, "invalid_social_token", "the social network does not know this access token");
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (auto cred = storage_->findCredential("social", *userId)) return signedIn(cred->playerId, false);
        std::string id = newPlayerId();
        switch (storage_->createPlayer(id, "social", *userId, "", "", unixNow())) {
            case storage::CreateResult::Created:
                spdlog::info("backend: new social account {}", id);
                return signedIn(id, true);
            case storage::CreateResult::CredentialTaken:
            case storage::CreateResult::IdTaken:
            case storage::CreateResult::DisplayNameTaken: continue;
        }
    }
    throw ApiError(503, "try_again", "could not create the account; try again");
}

Json BackendService::newRefreshTicket(const std::string& caller) {
    std::string ticket = randomToken(32);
    storage_->addSession(refreshHash(ticket), caller, unixNow() + settings_.refreshTtl.count());
    return Json{{"refresh_ticket", ticket}, {"expires_in", settings_.refreshTtl.count()}};
}

Json BackendService::authRefresh(const net::HttpRequest& r) {
    limitAddress(r);
    Json body = parseObject(r.body, settings_.limits);
    std::string ticket = stringField(body, "refresh_ticket", 128);
    auto player = isTicketText(ticket) ? storage_->takeSession(refreshHash(ticket), unixNow()) : std::nullopt;
    if (!player) throw ApiError(401, "invalid_refresh_ticket", "the refresh ticket is unknown, used or expired");
    Json out = signedIn(*player, false);
    out.update(newRefreshTicket(*player));
    return out;
}

Json BackendService::signOut(const std::string& /*caller*/, const net::HttpRequest& r) {
    Json body = r.body.empty() ? Json::object() : parseObject(r.body, settings_.limits);
    if (auto ticket = optionalStringField(body, "refresh_ticket", 128); ticket && isTicketText(*ticket))
        storage_->takeSession(refreshHash(*ticket), unixNow());
    sessions_->revoke(r.header("authorization").substr(std::string("Bearer ").size()));
    return Json{{"signed_out", true}};
}

}  // namespace eb::backend
