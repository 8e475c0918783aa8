#pragma once
// The one HTTP and WebSocket listener of eightball-server. Answers
// GET /health and GET /metrics itself, hands other paths to the services
// registered in the server context, and runs one I/O thread per worker.
#include <memory>
#include <string>

namespace eb {
struct ServerContext;
}

namespace eb::net {

class Listener {
public:
    explicit Listener(ServerContext& ctx);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds host:port (port 0 picks a free one). Throws on failure.
    void bind(const std::string& host, unsigned short port);
    unsigned short port() const;
    std::string host() const;

    // Runs the worker threads until shutdown() completes (SIGTERM and SIGINT
    // call it when handleSignals is set). Blocks.
    void run(bool handleSignals);
    // Graceful stop: no new connections, the services' shutdown hooks, then
    // every connection is closed with 1001 "server shutting down"; returns at
    // once, run() returns when all is closed (or after a few seconds).
    void shutdown();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace eb::net
