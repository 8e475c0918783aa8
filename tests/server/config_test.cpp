#include "server/common/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/server_process.h"

namespace eb {
namespace {

std::string writeFile(const test::TempDir& dir, const std::string& text) {
    std::string path = dir.path() + "/server.conf";
    std::ofstream(path) << text;
    return path;
}

TEST(Config, ReadsKeyValueLinesWithComments) {
    test::TempDir dir;
    auto c = Config::load(writeFile(dir, "# settings\n"
                                         "realtime.keepalive_seconds = 45   # default\n"
                                         "\n"
                                         "storage.postgres_url=postgresql://u@h/db\n"
                                         "  mail.smtp_host =  smtp.example.org  \n"));
    EXPECT_EQ(c.getInt("realtime.keepalive_seconds", 0), 45);
    EXPECT_EQ(c.get("storage.postgres_url"), "postgresql://u@h/db");
    EXPECT_EQ(c.get("mail.smtp_host"), "smtp.example.org");
    EXPECT_EQ(c.get("missing", "def"), "def");
    EXPECT_FALSE(c.has("missing"));
}

TEST(Config, EnvironmentOverridesFileAndSetOverridesBoth) {
    test::TempDir dir;
    auto c = Config::load(writeFile(dir, "realtime.max_rooms = 10\nserver.threads = 3\n"));
    ::setenv("EIGHTBALL_REALTIME_MAX_ROOMS", "20", 1);
    EXPECT_EQ(c.getInt("realtime.max_rooms", 0), 20);
    c.set("realtime.max_rooms", "30");
    EXPECT_EQ(c.getInt("realtime.max_rooms", 0), 30);
    ::unsetenv("EIGHTBALL_REALTIME_MAX_ROOMS");
    EXPECT_EQ(c.getInt("server.threads", 0), 3);
    EXPECT_EQ(Config::envName("realtime.keepalive_seconds"), "EIGHTBALL_REALTIME_KEEPALIVE_SECONDS");
}

TEST(Config, BadValuesFallBackToTheDefault) {
    Config c;
    c.set("a", "12x");
    c.set("b", "yes");
    c.set("d", "2.5");
    EXPECT_EQ(c.getInt("a", 7), 7);
    EXPECT_TRUE(c.getBool("b", false));
    EXPECT_DOUBLE_EQ(c.getDouble("d", 0), 2.5);
    EXPECT_FALSE(c.getBool("a", false));
}

TEST(Config, RejectsBadLinesAndMissingFiles) {
    test::TempDir dir;
    EXPECT_THROW(Config::load(writeFile(dir, "just words\n")), std::runtime_error);
    EXPECT_THROW(Config::load(writeFile(dir, "= value\n")), std::runtime_error);
    EXPECT_THROW(Config::load(dir.path() + "/nope.conf"), std::runtime_error);
    EXPECT_NO_THROW(Config::load(""));
}

TEST(Config, SecretValuesAreMasked) {
    Config c;
    struct Case {
        const char* key;
        bool secret;
    } cases[] = {{"token_secret", true},   {"mail.smtp_password", true}, {"billing.private_key", true},
                 {"db.passwd", true},      {"mail.credentials", true},   {"mail.smtp_host", false},
                 {"server.listen", false}};
    for (auto& k : cases) {
        c.set(k.key, "value-of-it");
        EXPECT_EQ(Config::isSecretKey(k.key), k.secret) << k.key;
        EXPECT_EQ(c.printable(k.key), k.secret ? "***" : "value-of-it") << k.key;
    }
}

TEST(Config, CredentialsInUrlsAreMasked) {
    Config c;
    struct Case {
        const char* key;
        const char* value;
        const char* shown;
    } cases[] = {
        // Keys naming a URL show scheme, host and port only.
        {"storage.postgres_url", "postgresql://app:pw-in-url@db.example:5432/eightball", "postgresql://***@db.example:5432/***"},
        {"storage.postgres_url", "postgresql://app@db/x?password=pw-in-url&sslmode=require", "postgresql://***@db/***"},
        {"storage.postgres_url", "postgres://a:b@c:d@host/", "postgres://***@host"},
        {"storage.postgres_url", "host=db user=app password=pw-in-url", "***"},  // not a URL: nothing of it
        {"storage.postgres_url", "", ""},
        {"backend.public_url", "https://play.example.org", "https://play.example.org"},
        {"backend.public_url", "https://play.example.org/", "https://play.example.org"},
        {"hooks.alert_url", "https://hooks.example/T0/B0/pw-in-url", "https://hooks.example/***"},
        // Any other value: the user information of each URL in it.
        {"mail.relay", "smtp://mailer:pw-in-url@smtp.example:587", "smtp://***@smtp.example:587"},
        {"cluster.peers", "redis://:pw-in-url@r1:6379 redis://r2:6379/0", "redis://***@r1:6379 redis://r2:6379/0"},
        {"mail.smtp_host", "smtp.example.org", "smtp.example.org"},
        {"realtime.note", "see http://host/a@b", "see http://host/a@b"},  // an @ in the path is not user information
    };
    for (auto& k : cases) {
        c.set(k.key, k.value);
        std::string shown = c.printable(k.key);
        EXPECT_EQ(shown, k.shown) << k.key << " = " << k.value;
        EXPECT_EQ(shown.find("pw-in-url"), std::string::npos) << shown;
    }
    EXPECT_EQ(Config::maskUrlCredentials("a https://u:p@h/x and ftp://v@g"), "a https://***@h/x and ftp://***@g");
}

}  // namespace
}  // namespace eb
