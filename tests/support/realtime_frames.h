#pragma once
// Realtime protocol messages for the bare WebSocket client: a client
// message as the bytes of one WebSocket message, and a sign-in checked
// against the server's answer.
#include <string>
#include <variant>
#include <vector>

#include "protocol/realtime_protocol.h"
#include "tests/support/raw_ws_client.h"
#include "tests/support/server_process.h"

namespace eb::test {

inline std::string frameOf(const proto::ClientMessage& m) {
    std::string f;
    proto::encode(m, f);
    return f;
}

// Signs in to the realtime service with a bare connection; true when the
// first answer is AuthOk. A refused connection is read to its close.
inline bool realtimeAuthAccepted(const ServerProcess& s, const std::string& userId, const std::string& token) {
    RawWsClient c;
    if (!c.connect(s.host(), s.port())) return false;
    if (!c.sendBinary(frameOf(proto::Auth{userId, userId, "1.0", {{"Token", token}}}))) return false;
    auto r = c.receive();
    std::vector<proto::ServerMessage> msgs;
    std::string err;
    const bool ok = r.ok && proto::decodeServerFrame(r.data, msgs, err) && !msgs.empty() &&
                    std::holds_alternative<proto::AuthOk>(msgs[0]);
    if (!ok) c.receiveUntilClosed();
    return ok;
}

}  // namespace eb::test
