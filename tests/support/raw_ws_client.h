#pragma once
// A bare WebSocket client for tests that need to send what a real client
// never would (garbage, oversized frames, floods). Blocking, with time limits.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace eb::test {

struct WsReceived {
    bool ok = false;       // a message arrived
    bool closed = false;   // the connection ended (close frame or broken)
    uint16_t closeCode = 0;
    std::string closeReason;
    std::string data;
};

// A client's binary frame (final, masked) of the payload.
std::string binaryFrame(const std::string& payload);

class RawWsClient {
public:
    RawWsClient();
    ~RawWsClient();
    // Connects and completes the WebSocket handshake; false on failure.
    bool connect(const std::string& host, unsigned short port, const std::string& path = "/realtime");
    bool sendBinary(const std::string& bytes);
    // Writes bytes to the socket as they are, past the WebSocket layer: a
    // test's own frames (binaryFrame), several in one write or one cut
    // across two writes.
    bool sendRaw(const std::string& bytes);
    // Waits for the next message or the end of the connection. A time-out
    // returns neither ok nor closed, and leaves the client unusable.
    WsReceived receive(std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Receives until the connection ends (skipping messages); the last result.
    WsReceived receiveUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace eb::test
