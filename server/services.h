#pragma once
namespace eb {
struct ServerContext;
// Creates every service of the server and plugs it into the context; called
// once by main() after the listener is bound and before it serves.
void registerServices(ServerContext& ctx);
}  // namespace eb
