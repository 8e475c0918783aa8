#include "tests/support/raw_ws_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace eb::test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace asio = boost::asio;

struct RawWsClient::Impl {
    asio::io_context io;
    websocket::stream<beast::tcp_stream> ws{io};
    bool open = false;
};

RawWsClient::RawWsClient() : impl_(std::make_unique<Impl>()) {}
RawWsClient::~RawWsClient() { close(); }

bool RawWsClient::connect(const std::string& host, unsigned short port, const std::string& path) {
    beast::error_code ec;
    asio::ip::tcp::endpoint ep(asio::ip::make_address(host, ec), port);
    if (ec) return false;
    beast::get_lowest_layer(impl_->ws).expires_after(std::chrono::seconds(5));
    beast::get_lowest_layer(impl_->ws).socket().connect(ep, ec);
    if (ec) return false;
    impl_->ws.handshake(host + ":" + std::to_string(port), path, ec);
    if (ec) return false;
    impl_->ws.binary(true);
    impl_->ws.read_message_max(16 * 1024 * 1024);
    impl_->open = true;
    return true;
}

std::string binaryFrame(const std::string& payload) {
    std::string f;
    f.push_back(static_cast<char>(0x82));
    const size_t n = payload.size();
    if (n < 126) {
        f.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xff));
    } else {
        f.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<char>((n >> shift) & 0xff));
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    f.append(mask, 4);
    for (size_t i = 0; i < n; ++i) f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return f;
}

bool RawWsClient::sendRaw(const std::string& bytes) {
    if (!impl_->open) return false;
    beast::error_code ec;
    asio::write(beast::get_lowest_layer(impl_->ws).socket(), asio::buffer(bytes), ec);
    return !ec;
}

bool RawWsClient::sendBinary(const std::string& bytes) {
    if (!impl_->open) return false;
    beast::error_code ec;
    impl_->ws.write(asio::buffer(bytes), ec);
    return !ec;
}

WsReceived RawWsClient::receive(std::chrono::milliseconds limit) {
    WsReceived r;
    if (!impl_->open) {
        r.closed = true;
        return r;
    }
    beast::flat_buffer buffer;
    bool done = false;
    beast::error_code result;
    impl_->ws.async_read(buffer, [&](beast::error_code ec, size_t) {
        result = ec;
        done = true;
    });
    impl_->io.restart();
    impl_->io.run_for(limit);
    if (!done) {
        beast::get_lowest_layer(impl_->ws).socket().close();
        impl_->io.restart();
        impl_->io.run_for(std::chrono::seconds(1));
        impl_->open = false;
        return r;
    }
    if (result) {
        r.closed = true;
        impl_->open = false;
        if (result == websocket::error::closed) {
            r.closeCode = static_cast<uint16_t>(impl_->ws.reason().code);
            r.closeReason = std::string(impl_->ws.reason().reason.c_str());
        } else {
            r.closeCode = 1006;
            r.closeReason = result.message();
        }
        return r;
    }
    r.ok = true;
    r.data = beast::buffers_to_string(buffer.data());
    return r;
}

WsReceived RawWsClient::receiveUntilClosed(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    WsReceived r;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        r = receive(left);
        if (!r.ok) return r;
    }
}

void RawWsClient::close() {
    if (!impl_->open) return;
    impl_->open = false;
    beast::error_code ec;
    beast::get_lowest_layer(impl_->ws).socket().close(ec);
}

}  // namespace eb::test
