#include "server/net/listener.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <optional>
#include <thread>
#include <unordered_map>

#include "server/net/url.h"
#include "server/net/ws_session.h"
#include "server/server_context.h"

namespace eb::net {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct Listener::Impl {
    explicit Impl(ServerContext& c)
        : ctx(c),
          ios(makeContexts(std::max(1u, c.workerThreads))),
          io(*ios[0]),
          acceptor(io),
          signals(io),
          httpPool(static_cast<size_t>(std::max<long long>(1, c.config.getInt("server.http_threads", 4)))),
          drainTimer(io) {
        auto& m = ctx.metrics;
        connections = &m.gauge("eightball_connections", "Open TCP connections (HTTP and WebSocket).");
        ws.open = &m.gauge("eightball_websocket_connections", "Open WebSocket connections.");
        ws.bytesIn = &m.counter("eightball_bytes_in_total", "WebSocket message bytes received.");
        ws.bytesOut = &m.counter("eightball_bytes_out_total", "WebSocket message bytes sent.");
        ws.framesIn = &m.counter("eightball_frames_in_total", "WebSocket messages received.");
        ws.framesOut = &m.counter("eightball_frames_out_total", "WebSocket messages sent.");
        ws.errors = &m.counter("eightball_errors_total{kind=\"websocket\"}", "Errors by kind.");
        httpRequests = &m.counter("eightball_http_requests_total", "HTTP requests answered.");
        httpErrors = &m.counter("eightball_errors_total{kind=\"http\"}", "Errors by kind.");
        maxConnections = c.config.getInt("server.max_connections", 20000);
        for (auto& c : ios) batchers.push_back(std::make_unique<WriteBatcher>(*c));
        for (size_t i = 0; i < ios.size(); ++i)
            perWorker.push_back(&m.gauge("eightball_worker_connections{worker=\"" + std::to_string(i) + "\"}",
                                         "Open connections per worker thread."));
    }

    // One I/O context per worker thread: each connection stays on one thread,
    // and each thread waits on its own epoll set (a single shared context would
    // do every socket's I/O on whichever thread runs its reactor).
    static std::vector<std::unique_ptr<asio::io_context>> makeContexts(unsigned n) {
        std::vector<std::unique_ptr<asio::io_context>> v;
        for (unsigned i = 0; i < n; ++i) v.push_back(std::make_unique<asio::io_context>(1));
        return v;
    }
    size_t nextWorker() { return nextContext_++ % ios.size(); }

    void doAccept();
    void startDrain();
    std::shared_ptr<void> takeSlot(size_t worker) {
        connections->add();
        perWorker[worker]->add();
        return std::shared_ptr<void>(nullptr, [g = connections, w = perWorker[worker]](void*) {
            g->sub();
            w->sub();
        });
    }

    ServerContext& ctx;
    std::vector<std::unique_ptr<asio::io_context>> ios;
    asio::io_context& io;  // the first: acceptor, signals, shutdown
    std::atomic<size_t> nextContext_{0};
    tcp::acceptor acceptor;
    asio::signal_set signals;
    asio::thread_pool httpPool;
    asio::steady_timer drainTimer;
    std::chrono::steady_clock::time_point drainDeadline;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> nextId{1};
    std::mutex sessionsMutex;
    std::unordered_map<uint64_t, std::weak_ptr<WsSession>> sessions;
    Gauge* connections = nullptr;
    std::vector<Gauge*> perWorker;
    std::vector<std::unique_ptr<WriteBatcher>> batchers;
    WsCounters ws;
    Counter* httpRequests = nullptr;
    Counter* httpErrors = nullptr;
    long long maxConnections = 0;
};

namespace {

HttpRequest toRequest(const http::request<http::string_body>& req, const std::string& remote) {
    HttpRequest r;
    r.method = std::string(req.method_string());
    std::string target(req.target());
    auto q = target.find('?');
    r.path = urlDecode(target.substr(0, q));
    if (q != std::string::npos) r.query = parseQuery(target.substr(q + 1));
    for (auto& field : req) {
        std::string name(field.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        r.headers[name] = std::string(field.value());
    }
    r.body = req.body();
    r.remoteAddress = remote;
    return r;
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket&& socket, Listener::Impl& impl, std::shared_ptr<void> slot, size_t worker)
        : stream_(std::move(socket)), impl_(impl), slot_(std::move(slot)), worker_(worker) {
        beast::error_code ec;
        auto ep = stream_.socket().remote_endpoint(ec);
        if (!ec) remote_ = ep.address().to_string();
    }

    void run() { asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->doRead(); }); }

private:
    void doRead() {
        parser_.emplace();
        parser_->body_limit(1024 * 1024);
        parser_->header_limit(16 * 1024);
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&HttpSession::onRead, shared_from_this()));
    }

    void onRead(beast::error_code ec, size_t) {
        if (ec) {
            if (ec != http::error::end_of_stream && ec != beast::error::timeout && ec != asio::error::eof &&
                ec != asio::error::connection_reset && ec != asio::error::operation_aborted) {
                impl_.httpErrors->add();
                if (ec == http::error::body_limit || ec == http::error::header_limit) {
                    reply(413, "application/json", R"({"error":"request too large"})", false, {});
                    return;
                }
            }
            beast::error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        auto req = parser_->release();
        bool keepAlive = req.keep_alive() && !impl_.stopping;
        std::string target(req.target());
        std::string path = urlDecode(target.substr(0, target.find('?')));

        if (websocket::is_upgrade(req)) {
            auto endpoint = impl_.ctx.findWebSocket(path);
            if (!endpoint || impl_.stopping) {
                reply(404, "application/json", R"({"error":"no such WebSocket path"})", false, {});
                return;
            }
            uint64_t id = impl_.nextId++;
            auto& impl = impl_;
            auto session = std::make_shared<WsSession>(std::move(stream_), endpoint, toRequest(req, remote_), id,
                                                       impl_.ws, [&impl](uint64_t gone) {
                                                           std::lock_guard lock(impl.sessionsMutex);
                                                           impl.sessions.erase(gone);
                                                       },
                                                       *impl_.batchers[worker_]);
            session->holdSlot(std::move(slot_));
            {
                std::lock_guard lock(impl_.sessionsMutex);
                impl_.sessions[id] = session;
            }
            session->start(std::move(req));
            return;
        }

        impl_.httpRequests->add();
        if (req.method() == http::verb::get && path == "/health") {
            reply(200, "application/json", R"({"status":"ok"})", keepAlive, {});
            return;
        }
        if (req.method() == http::verb::get && path == "/metrics") {
            reply(200, "text/plain; version=0.0.4", impl_.ctx.metrics.render(), keepAlive, {});
            return;
        }
        const HttpHandler* handler = impl_.ctx.findHttpHandler(path);
        if (!handler) {
            reply(404, "application/json", R"({"error":"not found"})", keepAlive, {});
            return;
        }
        // Service handlers may block (a database call): they run on the HTTP
        // pool, and the answer is written back on this connection's thread.
        asio::post(impl_.httpPool, [self = shared_from_this(), handler, r = toRequest(req, remote_), keepAlive] {
            HttpResponse res;
            try {
                res = (*handler)(r);
            } catch (const std::exception& e) {
                spdlog::error("http: handler for {} {} failed: {}", r.method, r.path, e.what());
                self->impl_.httpErrors->add();
                res = {500, "application/json", R"({"error":"internal error"})", {}};
            }
            asio::post(self->stream_.get_executor(), [self, res = std::move(res), keepAlive]() mutable {
                self->reply(res.status, res.contentType, std::move(res.body), keepAlive, std::move(res.headers));
            });
        });
    }

    void reply(int status, const std::string& contentType, std::string body, bool keepAlive,
               std::vector<std::pair<std::string, std::string>> headers) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
        res->set(http::field::server, "eightball-server");
        res->set(http::field::content_type, contentType);
        for (auto& [k, v] : headers) res->set(k, v);
        res->keep_alive(keepAlive);
        res->body() = std::move(body);
        res->prepare_payload();
        http::async_write(stream_, *res, [self = shared_from_this(), res, keepAlive](beast::error_code ec, size_t) {
            if (ec || !keepAlive) {
                beast::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->doRead();
        });
    }

    beast::tcp_stream stream_;
    Listener::Impl& impl_;
    std::shared_ptr<void> slot_;
    size_t worker_;
    std::string remote_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void Listener::Impl::doAccept() {
    size_t worker = nextWorker();
    acceptor.async_accept(*ios[worker], [this, worker](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec != asio::error::operation_aborted) {
                spdlog::warn("accept failed: {}", ec.message());
                // Out of descriptors and the like: try again shortly rather than spin.
                auto t = std::make_shared<asio::steady_timer>(io, std::chrono::milliseconds(50));
                t->async_wait([this, t](beast::error_code) {
                    if (!stopping) doAccept();
                });
            }
            return;
        }
        if (connections->value() >= maxConnections) {
            beast::error_code ignored;
            socket.close(ignored);
            httpErrors->add();
        } else {
            socket.set_option(tcp::no_delay(true), ec);
            std::make_shared<HttpSession>(std::move(socket), *this, takeSlot(worker), worker)->run();
        }
        if (!stopping) doAccept();
    });
}

void Listener::Impl::startDrain() {
    drainTimer.expires_after(std::chrono::milliseconds(20));
    drainTimer.async_wait([this](beast::error_code) {
        size_t open;
        {
            std::lock_guard lock(sessionsMutex);
            open = sessions.size();
        }
        if (open == 0 || std::chrono::steady_clock::now() > drainDeadline) {
            if (open) spdlog::warn("shutdown: {} connections did not close in time", open);
            for (auto& c : ios) c->stop();
            return;
        }
        startDrain();
    });
}

Listener::Listener(ServerContext& ctx) : impl_(std::make_unique<Impl>(ctx)) { ctx.io = &impl_->io; }

Listener::~Listener() { impl_->httpPool.join(); }

void Listener::bind(const std::string& host, unsigned short port) {
    tcp::endpoint ep(asio::ip::make_address(host), port);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(asio::socket_base::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen(asio::socket_base::max_listen_connections);
}

unsigned short Listener::port() const { return impl_->acceptor.local_endpoint().port(); }
std::string Listener::host() const { return impl_->acceptor.local_endpoint().address().to_string(); }

void Listener::run(bool handleSignals) {
    if (handleSignals) {
        impl_->signals.add(SIGTERM);
        impl_->signals.add(SIGINT);
        impl_->signals.async_wait([this](beast::error_code ec, int sig) {
            if (ec) return;
            spdlog::info("signal {}: shutting down", sig);
            shutdown();
        });
    }
    impl_->doAccept();
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep;
    std::vector<std::thread> threads;
    for (size_t i = 1; i < impl_->ios.size(); ++i) {
        keep.push_back(asio::make_work_guard(*impl_->ios[i]));
        threads.emplace_back([this, i] { impl_->ios[i]->run(); });
    }
    impl_->io.run();
    for (auto& t : threads) t.join();
}

void Listener::shutdown() {
    if (impl_->stopping.exchange(true)) return;
    asio::post(impl_->io, [this] {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
        impl_->signals.cancel(ignored);
        impl_->ctx.runShutdownHooks();
        std::vector<std::shared_ptr<WsSession>> open;
        {
            std::lock_guard lock(impl_->sessionsMutex);
            for (auto& [id, weak] : impl_->sessions)
                if (auto s = weak.lock()) open.push_back(std::move(s));
        }
        for (auto& s : open) s->close(1001, "server shutting down");
        impl_->drainDeadline = std::chrono::steady_clock::now() +
                               std::chrono::seconds(impl_->ctx.config.getInt("server.shutdown_seconds", 5));
        impl_->startDrain();
    });
}

}  // namespace eb::net
