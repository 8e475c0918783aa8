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
    } cases[] = {{"token_secret", true}, {"mail.smtp_password", true}, {"billing.private_key", true},
                 {"mail.smtp_host", false}, {"server.listen", false}};
    for (auto& k : cases) {
        c.set(k.key, "value-of-it");
        EXPECT_EQ(Config::isSecretKey(k.key), k.secret) << k.key;
        EXPECT_EQ(c.printable(k.key), k.secret ? "***" : "value-of-it") << k.key;
    }
}

}  // namespace
}  // namespace eb
