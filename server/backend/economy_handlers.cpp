// /v1/economy: the coins of a player change only here, each change one
// operation on the ledger (storage_economy.cpp), answered with the balance.
//
//   GET  /v1/economy/balance         {"balance"}
//   GET  /v1/economy/tables          {"tables": [{"table", "fee"}]}
//   POST /v1/economy/{operation}     {"operation", "applied", "balance"}
//
// share_reward {"post_id", "room_key", "match"}: the reward for sharing the
// game after a table match, once per match and player, for a player the
// ledger shows paying that match's fee, on a post the social network shows
// the player's linked account making within the last hour.
//
// Later operations (table fee, prize, rewards, purchases) are added to
// economyOperation() below.
#include <spdlog/spdlog.h>

#include <chrono>

#include "server/backend/ad_reward.h"
#include "server/backend/api_error.h"
#include "server/backend/backend_service.h"

namespace eb::backend {
namespace {

long long nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool isIdempotencyKey(const std::string& s) {
    if (s.size() < 8 || s.size() > 64) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
    return true;
}

std::string requireIdempotencyKey(const Json& body) {
    std::string key = stringField(body, "idempotency_key", 64);
    if (!isIdempotencyKey(key)) throw badRequest("idempotency_key is 8 to 64 of A-Z a-z 0-9 _ -");
    return key;
}

// A text typed by a player: 1..max bytes, no control characters.
std::string requireText(const Json& body, const char* name, size_t max) {
    std::string s = stringField(body, name, max);
    if (s.empty()) throw badRequest(std::string(name) + " is empty");
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) throw badRequest(std::string(name) + " holds a control character");
    return s;
}

std::string requirePhone(const Json& body) {
    std::string s = stringField(body, "phone", 32);
    int digits = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9') ++digits;
        else if (c != '+' && c != ' ' && c != '-' && c != '(' && c != ')') throw badRequest("phone holds digits, + - ( ) and spaces");
    }
    if (digits < 3) throw badRequest("phone needs at least 3 digits");
    return s;
}

long long requireAmount(const Json& body) {
    auto it = body.find("amount");
    if (it == body.end() || !it->is_number_integer()) throw badRequest("amount must be a whole number of coins");
    if (it->is_number_unsigned() && it->get<unsigned long long>() > 2000000000ULL) throw badRequest("amount is too large");
    long long v = it->get<long long>();
    if (v <= 0 || v > 2000000000) throw badRequest("amount must be 1 to 2000000000");
    return v;
}

// The coins for sharing the game once after a match, and how old its post may be.
constexpr long long kShareReward = 50;
constexpr long long kSharePostMaxAgeSeconds = 3600;

Json answer(const std::string& operation, bool applied, long long balance) {
    return Json{{"operation", operation}, {"applied", applied}, {"balance", balance}};
}

}  // namespace

storage::NewAccountGrant newAccountGrant(const EconomySettings& economy) {
    // Cue 0 is every player's; no chat pack yet; cue 0 in use with no ratings.
    return storage::NewAccountGrant{economy.initialCoins,
                                    {{"Cues", "'0'"}, {"Chats", ""}, {"UsedCue", "'0';'0';'0';'0'"}}};
}

Json BackendService::economyOperation(const std::string& caller, const std::string& operation,
                                      const net::HttpRequest& r) {
    Json body = r.body.empty() ? Json::object() : parseObject(r.body, settings_.limits);
    if (operation == "new_account") {
        // The grant is made with the account; this gives it to an account
        // made before there was one, once, and otherwise only answers.
        auto out = storage_->grantNewAccount(caller, unixNow(), nowMicros());
        if (out.result == storage::CoinResult::NoPlayer) throw ApiError(404, "player_not_found", "no such player");
        return answer(operation, out.result == storage::CoinResult::Applied, out.balance);
    }
    if (operation == "withdrawal") return withdrawal(caller, body);
    if (operation == "friend_invite") return friendInviteReward(caller, body);
    if (operation == "share_reward") {
        const std::string post = requireText(body, "post_id", 128);
        const std::string room = stringField(body, "room_key", 64);
        auto m = body.find("match");
        if (!isIdempotencyKey(room)) throw badRequest("room_key is 8 to 64 of A-Z a-z 0-9 _ -");
        if (m == body.end() || !m->is_number_integer() || m->get<long long>() < 1 || m->get<long long>() > 1000000)
            throw badRequest("match must be a match number");
        const std::string match = room + "-" + std::to_string(m->get<long long>());
        if (!storage_->hasCoinChange(caller, "fee-" + match))
            throw ApiError(409, "not_a_player", "the reward is for the players of that match");
        if (!settings_.social.postOf)
            throw ApiError(503, "social_unavailable", "the social network is not set up on this server");
        auto shared = settings_.social.postOf(post);
        if (!shared) throw ApiError(404, "post_not_found", "the social network has no such post");
        auto cred = storage_->findCredential("social", shared->author);
        if (!cred || cred->playerId != caller)
            throw ApiError(403, "forbidden", "that post was not made by this player's social-network account");
        if (unixNow() - shared->postedAt > kSharePostMaxAgeSeconds)
            throw ApiError(409, "post_too_old", "the reward is for a post made after the match");
        storage::CoinChange c;
        c.playerId = caller;
        c.key = "share-" + match;
        c.reason = "share_reward";
        c.amount = kShareReward;
        c.now = unixNow();
        c.nowMicros = nowMicros();
        auto out = storage_->applyCoins(c);
        if (out.result == storage::CoinResult::NoPlayer) throw ApiError(404, "player_not_found", "no such player");
        spdlog::info("backend: share reward for {} (post {}): {}", caller, post,
                     out.result == storage::CoinResult::Applied ? "paid" : "paid before");
        return answer(operation, out.result == storage::CoinResult::Applied, out.balance);
    }
    if (operation == "rewarded_video")
        return payRewardedVideo(*storage_, settings_.economy, settings_.adWatches, caller, body);
    if (auto shop = shopOperation(caller, operation, body)) return *shop;
    throw ApiError(404, "unknown_operation", "no economy operation \"" + operation + "\"");
}

Json BackendService::friendInviteReward(const std::string& caller, const Json& body) {
    // The reward for inviting social-network contacts: the network, not the
    // client, says who came to the game after the caller's invitation, and
    // each such contact pays the caller once (one ledger key per contact).
    if (!settings_.social.userOf || !settings_.social.acceptedInvitees)
        throw ApiError(503, "social_unavailable", "the social network is not set up on this server");
    auto socialUser = settings_.social.userOf(stringField(body, "access_token", 4096));
    if (!socialUser) throw ApiError(401, "invalid_social_token", "the social network does not know this access token");
    auto cred = storage_->findCredential("social", *socialUser);
    if (!cred || cred->playerId != caller)
        throw ApiError(403, "forbidden", "that social-network account is not linked to this player");
    const long long reward = settings_.economy.friendInviteReward;
    long long balance = storage_->coinBalance(caller), paid = 0;
    for (const auto& invitee : settings_.social.acceptedInvitees(*socialUser)) {
        if (reward <= 0) break;
        storage::CoinChange c{caller, "invite-" + invitee, "friend_invite", reward, unixNow(), nowMicros()};
        auto out = storage_->applyCoins(c);
        if (out.result == storage::CoinResult::NoPlayer) throw ApiError(404, "player_not_found", "no such player");
        balance = out.balance;
        if (out.result == storage::CoinResult::Applied) {
            ++paid;
            spdlog::info("backend: invitation reward of {} coins to {}", reward, caller);
        }
    }
    Json a = answer("friend_invite", paid > 0, balance);
    a["rewarded"] = paid;
    return a;
}

Json BackendService::withdrawal(const std::string& caller, const Json& body) {
    const EconomySettings& e = settings_.economy;
    std::string key = requireIdempotencyKey(body);
    storage::Withdrawal w;
    w.playerId = caller;
    w.key = key;
    w.name = requireText(body, "name", 64);
    w.email = stringField(body, "email", 254);
    if (!isEmail(w.email)) throw ApiError(400, "invalid_email", "Email address is not valid");
    w.phone = requirePhone(body);
    w.amount = requireAmount(body);
    if (w.amount < e.withdrawMinAmount)
        throw ApiError(400, "amount_too_small",
                       "the smallest withdrawal is " + std::to_string(e.withdrawMinAmount) + " coins");
    if (e.withdrawMailTo.empty() || settings_.smtp.host.empty())
        throw ApiError(503, "withdrawal_unavailable", "withdrawals are not set up on this server");
    w.now = unixNow();
    w.nowMicros = nowMicros();
    // The operator's mail: the player's line as typed, then who asked and which request it is.
    std::string text = w.name + " " + w.email + " " + w.phone + " " + std::to_string(w.amount) + "\n\nPlayer: " +
                       caller + "\nRequest: " + key + "\n";
    storage::Mail mail = mail::MailOutbox::compose(e.withdrawMailTo, "Withdraw", text, std::chrono::hours(24 * 7));
    auto out = storage_->requestWithdrawal(w, e.withdrawMinBalance, mail);
    switch (out.result) {
        case storage::CoinResult::Applied:
            outbox_->wake();
            spdlog::info("backend: withdrawal of {} coins requested by {}", w.amount, caller);
            return answer("withdrawal", true, out.balance);
        case storage::CoinResult::Repeated: return answer("withdrawal", false, out.balance);
        case storage::CoinResult::LowBalance:
            throw ApiError(409, "balance_too_low",
                           "a withdrawal needs a balance of at least " + std::to_string(e.withdrawMinBalance) + " coins");
        case storage::CoinResult::Overdraw:
            throw ApiError(409, "insufficient_coins", "the amount is more than the balance");
        case storage::CoinResult::KeyReused:
            throw ApiError(409, "idempotency_conflict", "this idempotency_key was used for another request");
        case storage::CoinResult::NoPlayer:
        case storage::CoinResult::NotOwned: break;
    }
    throw ApiError(404, "player_not_found", "no such player");
}

}  // namespace eb::backend
