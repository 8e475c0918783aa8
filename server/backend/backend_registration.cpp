#include "server/backend/backend_registration.h"

#include <memory>

#include "server/backend/backend_service.h"
#include "server/server_context.h"

namespace eb::backend {

void registerBackend(ServerContext& ctx) {
    auto service =
        std::make_shared<BackendService>(BackendSettings::fromConfig(ctx.config, ctx.dataDir, ctx.tokenSecret));
    ctx.addHttpPrefix("/v1/", [service](const net::HttpRequest& r) { return service->handle(r); });
    ctx.addTicker(std::chrono::minutes(10), [service] { service->housekeeping(); });
}

}  // namespace eb::backend
