#pragma once
// Random identifiers and secrets, hashing of session tickets and recovery
// tokens, and Argon2id password hashes (libsodium).
#include <string>

namespace eb::backend {

// Initialises libsodium once; safe to call from any thread.
void initCrypto();

// n random bytes as base64url without padding.
std::string randomToken(size_t bytes = 32);
// n random bytes as upper-case hex (player ids: 8 bytes, 16 characters).
std::string randomHex(size_t bytes);
// SHA-256 as lower-case hex. For high-entropy secrets (tickets, tokens) only.
std::string sha256Hex(const std::string& data);

struct PasswordHashCost {
    unsigned long long ops;
    size_t memBytes;
    static PasswordHashCost interactive();  // libsodium's INTERACTIVE limits (~70 ms)
    static PasswordHashCost minimum();      // for tests only
};

// Argon2id hash in the encoded "$argon2id$..." form. At most `concurrent`
// hashes run at once (each takes memBytes); further callers wait.
class PasswordHasher {
public:
    explicit PasswordHasher(PasswordHashCost cost, int concurrent = 4);
    std::string hash(const std::string& password);
    bool verify(const std::string& encoded, const std::string& password);
    // Spends the time of one verify, so that an unknown account answers as
    // slowly as a wrong password.
    void burn(const std::string& password);

private:
    PasswordHashCost cost_;
    std::string dummyHash_;
    int concurrent_;
};

}  // namespace eb::backend
