#include "server/common/token.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace eb::token {
namespace {

using namespace std::chrono_literals;
const std::string kSecret = "0123456789abcdef0123456789abcdef";

TEST(Token, MadeTokensVerify) {
    auto t = make(kSecret, "A1B2C3", "realtime", 60s);
    auto c = verify(kSecret, t, "realtime");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->userId, "A1B2C3");
    EXPECT_EQ(c->audience, "realtime");
    EXPECT_GT(c->expiresAt, 0);
}

TEST(Token, RefusalsSayWhy) {
    auto good = make(kSecret, "u1", "realtime", 60s);
    auto dot = good.find('.');
    std::string otherPayload = base64UrlEncode(R"({"sub":"admin","aud":"realtime","exp":99999999999})");
    // One signature character changed; not the last one, whose low bits are
    // padding (an 'A' made 'B' there is malformed rather than a bad signature).
    std::string flipped = good;
    flipped[dot + 1] = flipped[dot + 1] == 'A' ? 'B' : 'A';
    struct Case {
        std::string secret, token, audience;
        Status want;
    } cases[] = {
        {kSecret, good, "realtime", Status::Ok},
        {"another-secret-another-secret-00", good, "realtime", Status::BadSignature},
        {kSecret, good, "chat", Status::WrongAudience},
        {kSecret, make(kSecret, "u1", "realtime", -1s), "realtime", Status::Expired},
        {kSecret, otherPayload + good.substr(dot), "realtime", Status::BadSignature},
        {kSecret, flipped, "realtime", Status::BadSignature},
        {kSecret, "", "realtime", Status::Malformed},
        {kSecret, "no-dot-here", "realtime", Status::Malformed},
        {kSecret, "a.b.c", "realtime", Status::Malformed},
        {kSecret, good.substr(0, dot) + ".***", "realtime", Status::Malformed},
        {"", good, "realtime", Status::BadSignature},
    };
    for (auto& c : cases) {
        EXPECT_EQ(check(c.secret, c.token, c.audience, nullptr), c.want) << c.token;
        EXPECT_EQ(verify(c.secret, c.token, c.audience).has_value(), c.want == Status::Ok);
    }
}

TEST(Token, SignedButBadClaimsAreMalformed) {
    auto sign = [](const std::string& payload) {
        unsigned char mac[32];
        unsigned int len = 0;
        HMAC(EVP_sha256(), kSecret.data(), static_cast<int>(kSecret.size()),
             reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), mac, &len);
        return payload + "." + base64UrlEncode(std::string(reinterpret_cast<char*>(mac), len));
    };
    for (std::string claims : {"not json", R"({"sub":1,"aud":"realtime","exp":99999999999})", R"({"aud":"realtime"})",
                               R"([1,2,3])"}) {
        EXPECT_EQ(check(kSecret, sign(base64UrlEncode(claims)), "realtime", nullptr), Status::Malformed) << claims;
    }
    EXPECT_EQ(check(kSecret, sign(base64UrlEncode(R"({"sub":"u","aud":"realtime","exp":99999999999})")), "realtime",
                    nullptr),
              Status::Ok);
}

TEST(Token, Base64UrlRoundTripsEveryLength) {
    std::string bytes;
    for (int n = 0; n < 40; ++n) {
        auto enc = base64UrlEncode(bytes);
        EXPECT_EQ(enc.find_first_of("+/="), std::string::npos);
        auto dec = base64UrlDecode(enc);
        ASSERT_TRUE(dec) << n;
        EXPECT_EQ(*dec, bytes);
        bytes += static_cast<char>(n * 37 + 250);
    }
    EXPECT_EQ(base64UrlEncode("\xfb\xff"), "-_8");
    EXPECT_FALSE(base64UrlDecode("a"));
    EXPECT_FALSE(base64UrlDecode("ab$d"));
    EXPECT_FALSE(base64UrlDecode("ab="));
}

TEST(Token, ConstantTimeEquals) {
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
    EXPECT_TRUE(constantTimeEquals("", ""));
}

TEST(Token, RandomBytesDiffer) {
    auto a = randomBytes(32), b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace eb::token
