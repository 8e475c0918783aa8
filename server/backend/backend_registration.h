#pragma once
namespace eb {
struct ServerContext;
}
namespace eb::backend {
// Creates the backend service from the server's settings and routes "/v1/"
// to it; expired sessions are cleaned up from the server's ticker.
void registerBackend(ServerContext& ctx);
}  // namespace eb::backend
