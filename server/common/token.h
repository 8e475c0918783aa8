#pragma once
// Short-lived signed tokens that the backend issues and the realtime and chat
// services verify: "<base64url(payload)>.<base64url(HMAC-SHA256(secret, payload))>"
// with payload = JSON {"sub": user id, "aud": audience, "exp": unix seconds}.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace eb::token {

struct Claims {
    std::string userId;
    std::string audience;   // "realtime" or "chat"
    long long expiresAt = 0; // unix seconds
};

// Makes a token for userId valid for ttl from now.
std::string make(const std::string& secret, const std::string& userId, const std::string& audience,
                 std::chrono::seconds ttl);

// Checks signature, audience and expiry; returns the claims or nothing.
std::optional<Claims> verify(const std::string& secret, const std::string& token, const std::string& audience);

// Why a token was refused, for a clear error to the client.
enum class Status { Ok, Malformed, BadSignature, WrongAudience, Expired };
const char* toString(Status s);

// As verify(), telling why a token is refused. The claims are set only for Ok.
Status check(const std::string& secret, const std::string& token, const std::string& audience, Claims* claims);

// Helpers shared by the token code and the services.
std::string base64UrlEncode(std::string_view bytes);                  // no padding
std::optional<std::string> base64UrlDecode(std::string_view text);    // nothing on a bad character
bool constantTimeEquals(std::string_view a, std::string_view b);
std::string randomBytes(size_t n);                                     // from the system's CSPRNG; throws on failure

}  // namespace eb::token
