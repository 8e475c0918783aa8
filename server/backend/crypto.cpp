#include "server/backend/crypto.h"

#include <sodium.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace eb::backend {
namespace {

std::mutex gateMutex;
std::condition_variable gateCv;
int gateBusy = 0;

// Bounds the number of Argon2id computations in flight (memory per hash).
class GateHold {
public:
    explicit GateHold(int limit) {
        std::unique_lock lock(gateMutex);
        gateCv.wait(lock, [&] { return gateBusy < limit; });
        ++gateBusy;
    }
    ~GateHold() {
        {
            std::lock_guard lock(gateMutex);
            --gateBusy;
        }
        gateCv.notify_one();
    }
};

}  // namespace

void initCrypto() {
    static const int rc = sodium_init();
    if (rc < 0) throw std::runtime_error("libsodium failed to initialise");
}

std::string randomToken(size_t bytes) {
    initCrypto();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    std::string out(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::char_traits<char>::length(out.c_str()));
    sodium_memzero(raw.data(), raw.size());
    return out;
}

std::string randomHex(size_t bytes) {
    initCrypto();
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : raw) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string sha256Hex(const std::string& data) {
    initCrypto();
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, h, sizeof h);
    return hex;
}

PasswordHashCost PasswordHashCost::interactive() {
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}
PasswordHashCost PasswordHashCost::minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

PasswordHasher::PasswordHasher(PasswordHashCost cost, int concurrent) : cost_(cost), concurrent_(std::max(1, concurrent)) {
    initCrypto();
    dummyHash_ = hash(randomToken(16));
}

std::string PasswordHasher::hash(const std::string& password) {
    char out[crypto_pwhash_STRBYTES];
    GateHold hold(concurrent_);
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost_.ops, cost_.memBytes,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return out;
}

bool PasswordHasher::verify(const std::string& encoded, const std::string& password) {
    if (encoded.empty()) return false;
    GateHold hold(concurrent_);
    return crypto_pwhash_str_verify(encoded.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::burn(const std::string& password) { verify(dummyHash_, password); }

}  // namespace eb::backend
