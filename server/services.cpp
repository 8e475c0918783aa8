#include "server/services.h"

#include <spdlog/spdlog.h>

#include <memory>

#include "server/chat/chat_service.h"
#include "server/cluster/cluster_bus.h"
#include "server/realtime/realtime_service.h"
#ifdef EB_HAVE_BACKEND
#include "server/backend/backend_registration.h"
#include "server/backend/backend_service.h"
#include "server/backend/table_fee.h"
#endif
#include "server/billing/billing_registration.h"
#include "server/billing/billing_service.h"
#include "server/ads/ad_receipt.h"
#include "server/ads/ads_registration.h"
#include "server/ads/video_ad_service.h"
#include "server/identity/identity_registration.h"
#include "server/identity/identity_service.h"
#include "server/server_context.h"
#include "server/social/social_registration.h"
#include "server/social/social_service.h"

namespace eb {

void registerServices(ServerContext& ctx) {
    // Realtime rooms on one WebSocket path.
    auto realtime = std::make_shared<realtime::RealtimeService>(ctx, realtime::RealtimeSettings::fromConfig(ctx.config));
    realtime->attach(ctx);
    // Chat and presence on its own WebSocket path.
    auto chatService = std::make_shared<chat::ChatService>(ctx, chat::ChatSettings::fromConfig(ctx.config));
    // With cluster.redis, rooms, presence and messages are shared with the
    // other nodes over one bus (the chat service starts it).
    auto clusterSettings = cluster::ClusterSettings::fromConfig(ctx.config);
    if (clusterSettings.enabled()) {
        auto bus = std::make_shared<cluster::ClusterBus>(clusterSettings, ctx.tokenSecret, ctx.metrics);
        // Where clients reach this node's realtime service, for the other nodes' redirects.
        auto url = ctx.config.get("cluster.public_url", "");
        if (url.empty()) {
            url = "ws://" + ctx.boundAddress + proto::kRealtimePath;
            if (ctx.boundAddress.rfind("0.0.0.0:", 0) == 0 || ctx.boundAddress.rfind("[::]:", 0) == 0)
                spdlog::warn("cluster: cluster.public_url is not set and the listener is on every address; the other "
                             "nodes send clients to {}, which they may not reach",
                             url);
        }
        realtime->joinCluster(bus, url);
        chatService->joinCluster(bus);
    }
    chatService->attach(ctx);

    // The social network's stand-in, which the backend asks about tokens.
    auto socialNetwork = social::registerSocial(ctx);

    // The video-ad network's stand-in and the house-ad server.
    auto adNetwork = ads::registerAds(ctx);

    // The identity provider's stand-in, whose key set the backend checks ID tokens against.
    auto identityProvider = identity::registerIdentity(ctx);

    // The billing service's stand-in, whose purchase tokens the backend checks and consumes.
    auto billingService = billing::registerBilling(ctx);

#ifdef EB_HAVE_BACKEND
    backend::BillingLink billingLink{
        [billingService](const std::string& token) -> std::optional<backend::BillingPurchase> {
            auto p = billingService->purchaseOf(token);
            if (!p) return std::nullopt;
            return backend::BillingPurchase{p->productId, p->account, p->state == billing::PurchaseState::Purchased,
                                            p->consumed};
        },
        [billingService](const std::string& token) { return billingService->consume(token); }};
    backend::SocialLink socialLink{
        [socialNetwork](const std::string& token) { return socialNetwork->userOfToken(token); },
        [socialNetwork](const std::string& userId) { return socialNetwork->acceptedInvitees(userId); },
        [socialNetwork](const std::string& postId) -> std::optional<backend::SocialLink::Post> {
            auto p = socialNetwork->post(postId);
            if (!p) return std::nullopt;
            return backend::SocialLink::Post{p->author, p->postedAt};
        }};
    auto backendService = backend::registerBackend(
        ctx, std::move(socialLink),
        backend::IdentityTrust{identityProvider->settings().issuer, identityProvider->settings().clientId,
                               [identityProvider] { return identityProvider->jwks(); }},
        // A rewarded video is paid on the ad network's signed receipt of the watch.
        [adNetwork](const std::string& receipt, long long now) -> std::optional<backend::AdWatch> {
            auto r = adNetwork->receipts().verify(receipt, now);
            if (!r || r->unit != adNetwork->settings().rewardedUnit) return std::nullopt;
            return backend::AdWatch{r->impression, r->player};
        },
        std::move(billingLink));
    // The provider's reset and confirmation mail goes out through the backend's outbox.
    identityProvider->setMailer([backendService](const std::string& to, const std::string& subject,
                                                 const std::string& body, std::chrono::seconds ttl) {
        backendService->outbox().enqueue(to, subject, body, ttl);
    });
    // Table rooms pay their entry fee to the backend's ledger.
    realtime->tableFees().setLedger(realtime::FeeLedger{
        [backendService](long long tier) { return backend::feeOfTier(backendService->settings().economy, tier); },
        [backendService](const std::string& roomKey, int match, long long fee, const std::vector<std::string>& players) {
            auto out = backend::takeTableFee(backendService->storage(), roomKey, match, fee, players);
            return realtime::FeeVerdict{out.paid, out.refusedPlayer};
        }});
    // ... and their winners are paid from it.
    realtime->tablePrizes().setLedger(realtime::PrizeLedger{
        [backendService](const std::string& roomKey, int match, const std::string& winner, long long prize) {
            return backend::payTablePrize(backendService->storage(), roomKey, match, winner, prize);
        },
        [backendService](const std::string& roomKey, int match, const std::string& player, long long fee) {
            return backend::refundTableFee(backendService->storage(), roomKey, match, player, fee);
        }});
    // Friends' statuses follow the backend's friend lists.
    chatService->setFriendsSource(
        [backendService](const std::string& userId) { return backendService->storage().mutualFriends(userId); });
#endif
}

}  // namespace eb
