#pragma once
// Settings of the backend service, read from the server's Config:
//   storage.postgres_url, storage.postgres_schema, storage.sqlite_synchronous, storage.connections
//   mail.smtp_host, mail.smtp_port, mail.smtp_user, mail.smtp_password, mail.from, mail.smtp_tls, mail.smtp_ca_file
//   mail.retry_seconds            delay before the first retry of a failed send (doubles each time; default 30)
//   backend.public_url            base of links in mail (the reset link)
//   backend.title_id              when set, sign-ins naming another title are refused
//   backend.session_ttl_seconds   session ticket lifetime (default 86400)
//   backend.token_ttl_seconds     realtime and chat token lifetime (default 600)
//   backend.recovery_ttl_seconds  reset link lifetime (default 3600)
//   backend.auth_per_address_per_minute  sign-in, registration and recovery calls per address (default 60)
//   backend.registrations_per_address_per_hour  registrations per address (default 30)
//   backend.auth_free_failures    failed e-mail sign-ins of one account from one address before each further
//                                 one doubles the wait (1 s, 2 s, ... up to 15 minutes; default 5)
//   backend.friend_requests_per_player   pending friend requests a player can hold (default 50)
//   backend.friend_request_ttl_days      days a pending friend request lasts (default 30)
//   backend.password_hash         "interactive" (default) or "minimum" (tests only)
//   backend.refresh_ttl_seconds   lifetime of a refresh ticket (automatic sign-in; default 30 days)
//   economy.*                     coins: see economy_settings.h
//   shop.catalogue_file           the shop's catalogue (default: shop_catalogue.json beside the program);
//                                 a file that is missing or wrong stops the start
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "server/backend/ad_reward.h"
#include "server/backend/economy_settings.h"
#include "server/backend/id_token_verifier.h"
#include "server/backend/request_parser.h"
#include "server/backend/shop_catalogue.h"
#include "server/common/token.h"
#include "server/mail/smtp_sender.h"
#include "server/storage/storage.h"

namespace eb {
class Config;
}

namespace eb::backend {

// The social network, as the backend asks it.
struct SocialLink {
    // Who an access token belongs to: the user id, or nothing for a token it
    // does not know. Unset: no social sign-in.
    std::function<std::optional<std::string>(const std::string& accessToken)> userOf;
    // Which contacts a user invited have come to the game since (the
    // invitation reward's proof). Unset: no invitation reward.
    std::function<std::vector<std::string>(const std::string& socialUserId)> acceptedInvitees;
    // A post on the network's feed: who made it and when (the share reward's
    // proof), or nothing for a post it does not know. Unset: no share reward.
    struct Post {
        std::string author;
        long long postedAt = 0;  // unix seconds
    };
    std::function<std::optional<Post>(const std::string& postId)> postOf;
};

struct BackendSettings {
    storage::StorageSettings storage;
    mail::SmtpSettings smtp;
    std::chrono::seconds mailRetry{30};
    Limits limits;
    std::string tokenSecret;  // signs realtime and chat tokens; never logged
    std::string publicUrl = "http://127.0.0.1:8080";
    std::string titleId;
    std::chrono::seconds sessionTtl{86400};
    std::chrono::seconds tokenTtl{600};
    std::chrono::seconds recoveryTtl{3600};
    long long authPerAddressPerMinute = 60;
    long long registrationsPerAddressPerHour = 30;
    long long authFreeFailures = 5;
    long long authMaxDelaySeconds = 15 * 60;
    int friendRequestsPerPlayer = 50;
    std::chrono::seconds friendRequestTtl{30 * 86400};
    long long recoveryMailsPerAccountPerHour = 3;
    bool minimumPasswordHash = false;
    // Where a password reset revokes the player's realtime and chat tokens
    // (the server's; none in tests that do not look).
    token::Revocations* revocations = nullptr;
    std::chrono::seconds refreshTtl{30 * 86400};
    EconomySettings economy;
    // What the shop sells, for how much (fromConfig reads it from its file).
    ShopCatalogue shop;
    // What the backend asks the social network. Unset: no social sign-in and
    // none of its rewards.
    SocialLink social;
    // Checks the identity provider's ID tokens. Unset: no identity sign-in.
    std::shared_ptr<IdTokenVerifier> identityTokens;
    // Checks and consumes the billing service's purchase tokens. Unset: no coin packs.
    BillingLink billing;
    // Checks the ad network's receipts of watched rewarded videos. Unset: no reward is paid.
    AdWatchVerifier adWatches;

    static BackendSettings fromConfig(const Config& config, const std::string& dataDir, const std::string& tokenSecret);
};

}  // namespace eb::backend
