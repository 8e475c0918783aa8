#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/backend/ad_reward.h"
#include "server/backend/backend_settings.h"
#include "server/backend/id_token_verifier.h"
#include "server/backend/shop_catalogue.h"

namespace eb {
struct ServerContext;
}
namespace eb::backend {
class BackendService;
// Creates the backend service from the server's settings and routes "/v1/"
// to it; expired sessions are cleaned up from the server's ticker.
// social is what it asks the social network (tokens, invitations, posts);
// identity, when given, is whom identity sign-in trusts; adWatches checks the
// ad network's receipts of rewarded videos; billing checks purchase tokens.
// Returns the service.
std::shared_ptr<BackendService> registerBackend(ServerContext& ctx, SocialLink social = {},
                                                std::optional<IdentityTrust> identity = std::nullopt,
                                                AdWatchVerifier adWatches = {}, BillingLink billing = {});
}  // namespace eb::backend
