// Sign-in by custom id and by e-mail and password, registration, account
// recovery mail and the password-reset link.
#include <spdlog/spdlog.h>

#include "server/backend/api_error.h"
#include "server/backend/backend_service.h"
#include "server/net/html_page.h"

namespace eb::backend {
namespace {

const char* kBadLink = "<p>This link is invalid, has been used already or has expired. Ask for a new one in the game.</p>";

}  // namespace

void BackendService::checkTitle(const Json& body) {
    if (settings_.titleId.empty()) return;
    auto title = optionalStringField(body, "title_id", 64);
    if (!title || *title != settings_.titleId) throw ApiError(400, "invalid_title", "unknown title_id");
}

Json BackendService::createAccount(const std::string& kind, const std::string& subject, const std::string& secret,
                                   const std::string& displayName, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string id = newPlayerId();
        auto session = sessions_->mint();
        storage::Storage::NewSession row{session.ticketHash, session.expiresAt};
        switch (storage_->createPlayer(id, kind, subject, secret, displayName, unixNow(), &row)) {
            case storage::CreateResult::Created:
                spdlog::info("backend: new {} account {}", kind == "custom" ? "guest" : "e-mail", id);
                return signedIn(id, true, session);
            case storage::CreateResult::CredentialTaken:
                if (kind == "custom") {
                    // Created at the same moment by another call: sign in to it.
                    if (auto cred = storage_->findCredential(kind, subject)) return signedIn(cred->playerId, false);
                    continue;
                }
                throw ApiError(409, "email_taken", "Email address not available");
            case storage::CreateResult::DisplayNameTaken:
                if (kind == "custom") continue;
                throw ApiError(409, "display_name_taken", "Display name not available");
            case storage::CreateResult::IdTaken:  // 64-bit id collision: draw again
                continue;
        }
    }
    throw ApiError(503, "try_again", "could not create the account; try again");
}

Json BackendService::authCustom(const net::HttpRequest& r) {
    limitAddress(r);
    Json body = parseObject(r.body, settings_.limits);
    CustomLogin req = parseCustomLogin(body);
    checkTitle(body);
    // A known custom id is one statement: the session is stored for the
    // credential's player, if there is one.
    auto session = sessions_->mint();
    if (auto id = storage_->startSession("custom", req.customId, session.ticketHash, session.expiresAt))
        return signedIn(*id, false, session);
    if (!req.create) throw ApiError(404, "account_not_found", "no account with this custom id");
    return createAccount("custom", req.customId, "", "", 4);
}

Json BackendService::authRegister(const net::HttpRequest& r) {
    limitAddress(r);
    // Registration answers whether an address has an account (email_taken),
    // so it has a tighter limit of its own.
    if (!registrationsPerAddress_.allow("addr " + r.remoteAddress, unixNow()))
        throw ApiError(429, "too_many_requests", "too many registrations from this address; try again later");
    Json body = parseObject(r.body, settings_.limits);
    Registration req = parseRegistration(body);
    checkTitle(body);
    if (storage_->findCredential("email", req.email))
        throw ApiError(409, "email_taken", "Email address not available");
    return createAccount("email", req.email, hasher_->hash(req.password), req.displayName, 3);
}

Json BackendService::authEmail(const net::HttpRequest& r) {
    limitAddress(r);
    Json body = parseObject(r.body, settings_.limits);
    EmailLogin req = parseEmailLogin(body);
    checkTitle(body);
    // Failures count per account and address together: a stranger's wrong
    // passwords slow down the stranger, not the owner signing in elsewhere.
    const std::string key = "email " + req.email + " from " + r.remoteAddress;
    if (long long wait = failures_.waitSeconds(key, unixNow())) {
        ApiError e(429, "too_many_attempts", "too many failed sign-ins for this account; try again later");
        e.retryAfter = wait;
        throw e;
    }
    auto cred = storage_->findCredential("email", req.email);
    bool ok = false;
    if (cred)
        ok = hasher_->verify(cred->secret, req.password);
    else
        hasher_->burn(req.password);  // same time as a wrong password
    if (!ok) {
        failures_.failed(key, unixNow());
        throw ApiError(401, "invalid_credentials", "Invalid email address or password");
    }
    failures_.succeeded(key);
    return signedIn(cred->playerId, false);
}

net::HttpResponse BackendService::authRecovery(const net::HttpRequest& r) {
    limitAddress(r);
    Json body = parseObject(r.body, settings_.limits);
    std::string email = parseRecovery(body);
    checkTitle(body);
    const net::HttpResponse accepted =
        jsonResponse(202, Json{{"status", "accepted"},
                               {"message", "If an account uses this address, a reset link is on its way."}});
    // The answer is the same for known and unknown addresses, and when the
    // per-account mail limit is reached.
    if (!recoveryPerAccount_.allow("email " + email, unixNow())) return accepted;
    auto cred = storage_->findCredential("email", email);
    if (!cred) return accepted;
    std::string token = randomToken(32);
    storage_->addRecoveryToken(sha256Hex(token), cred->playerId, unixNow() + settings_.recoveryTtl.count());
    std::string link = settings_.publicUrl + "/v1/auth/reset?token=" + token;
    outbox_->enqueue(email, "Reset your eightball password",
                     "Hello,\n\nsomeone asked to reset the password of the eightball account of this address.\n"
                     "To choose a new password, open this link (it works once, for " +
                         std::to_string(settings_.recoveryTtl.count() / 60) + " minutes):\n\n" + link +
                         "\n\nIf you did not ask for this, ignore this mail; your password stays as it is.\n",
                     settings_.recoveryTtl);
    spdlog::info("backend: recovery mail queued for account {}", cred->playerId);
    return accepted;
}

net::HttpResponse BackendService::resetPage(const net::HttpRequest& r) {
    auto it = r.query.find("token");
    std::string token = it == r.query.end() ? "" : it->second;
    if (!net::isLinkSecret(token) || !storage_->recoveryTokenValid(sha256Hex(token), unixNow()))
        return net::htmlPage(400, "Reset link not valid", kBadLink);
    return net::htmlPage(200, "Choose a new password",
                    "<form method=\"post\" action=\"/v1/auth/reset\"><input type=\"hidden\" name=\"token\" value=\"" +
                        token +
                        "\"><p><label>New password (6 to 128 characters)<br><input type=\"password\" "
                        "name=\"password\" minlength=\"6\" maxlength=\"128\" required></label></p>"
                        "<p><button type=\"submit\">Set password</button></p></form>");
}

net::HttpResponse BackendService::resetPassword(const net::HttpRequest& r) {
    limitAddress(r);
    const bool form = r.header("content-type").rfind("application/x-www-form-urlencoded", 0) == 0;
    PasswordReset req;
    try {
        if (form) {
            if (r.body.size() > settings_.limits.maxBodyBytes) throw ApiError(413, "body_too_large", "too large");
            auto fields = parseForm(r.body);
            req.token = fields["token"];
            req.password = requirePassword(fields["password"]);
        } else {
            req = parsePasswordReset(parseObject(r.body, settings_.limits));
        }
    } catch (const ApiError& e) {
        if (!form) throw;
        return net::htmlPage(e.status, "Password not changed", "<p>The password must have 6 to 128 characters.</p>");
    }
    auto invalid = [&] {
        if (form) return net::htmlPage(400, "Reset link not valid", kBadLink);
        return jsonResponse(400, Json{{"error", "invalid_token"}, {"message", "reset token is invalid, used or expired"}});
    };
    // Checked before the (deliberately slow) hashing, so made-up tokens cost little.
    if (!net::isLinkSecret(req.token) || !storage_->recoveryTokenValid(sha256Hex(req.token), unixNow())) return invalid();
    std::string hash = hasher_->hash(req.password);
    auto player = storage_->consumeRecoveryToken(sha256Hex(req.token), unixNow());
    if (!player) return invalid();
    storage_->setSecret(*player, "email", hash);
    sessions_->revokeAll(*player);  // sign out every device that held the old password
    if (settings_.revocations) settings_.revocations->revokeIssuedUntilNow(*player);  // and its game tokens
    spdlog::info("backend: password reset for account {}", *player);
    if (form) return net::htmlPage(200, "Password changed", "<p>Your new password is set. Sign in again in the game.</p>");
    return jsonResponse(200, Json{{"status", "password_changed"}});
}

}  // namespace eb::backend
