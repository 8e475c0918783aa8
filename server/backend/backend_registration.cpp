#include "server/backend/backend_registration.h"

#include <memory>

#include "server/backend/backend_service.h"
#include "server/server_context.h"

namespace eb::backend {

std::shared_ptr<BackendService> registerBackend(
    ServerContext& ctx, SocialLink social, std::optional<IdentityTrust> identity, AdWatchVerifier adWatches,
    BillingLink billing) {
    BackendSettings settings = BackendSettings::fromConfig(ctx.config, ctx.dataDir, ctx.tokenSecret);
    settings.social = std::move(social);
    settings.revocations = &ctx.tokenRevocations;
    settings.adWatches = std::move(adWatches);
    settings.billing = std::move(billing);
    if (identity) settings.identityTokens = std::make_shared<IdTokenVerifier>(std::move(*identity));
    auto service = std::make_shared<BackendService>(std::move(settings));
    auto handler = [service](const net::HttpRequest& r) { return service->handle(r); };
    ctx.addHttpPrefix("/v1/", handler);
    // The calls that hash passwords run on their own pool.
    for (const char* path : {"/v1/auth/email", "/v1/auth/register", "/v1/auth/reset"})
        ctx.addHttpPrefix(path, handler, ServerContext::HttpLane::Hashing);
    ctx.addTicker(std::chrono::minutes(10), [service] { service->housekeeping(); });
    // Writes over commits is the size of SQLite's commit groups.
    std::weak_ptr<BackendService> weak = service;
    auto stat = [weak](long long storage::WriteStats::*field) {
        return [weak, field] {
            auto s = weak.lock();
            return s ? double(s->storage().database().writeStats().*field) : 0.0;
        };
    };
    ctx.metrics.callbackGauge("eightball_storage_writes_total", "Write transactions asked of the database.",
                              stat(&storage::WriteStats::writes), "counter");
    ctx.metrics.callbackGauge("eightball_storage_commits_total", "Commits made (one may carry many writes).",
                              stat(&storage::WriteStats::commits), "counter");
    ctx.metrics.callbackGauge("eightball_storage_flushes_total", "Waits for the disk (one may cover many commits).",
                              stat(&storage::WriteStats::flushes), "counter");
    return service;
}

}  // namespace eb::backend
