#pragma once
// Test databases for the storage and service tests: a SQLite file in a fresh
// temporary folder, or a fresh schema in the PostgreSQL database named by
// EB_TEST_PG_URL (dropped again at the end). Tests run against both kinds;
// the PostgreSQL cases skip when no test server is available.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "server/storage/storage.h"

namespace eb::testing {

inline std::string randomSuffix() {
    std::random_device rd;
    std::mt19937_64 g(rd());
    std::string s;
    for (int i = 0; i < 12; ++i) s += "abcdefghijklmnopqrstuvwxyz0123456789"[g() % 36];
    return s;
}

inline std::string testPgUrl() {
    const char* url = std::getenv("EB_TEST_PG_URL");
    return url ? url : "";
}

// Owns the place where one test's data lives.
class TestDatabase {
public:
    explicit TestDatabase(const std::string& kind) : kind_(kind) {
        if (kind == "postgres") {
            url_ = testPgUrl();
            schema_ = "t_" + randomSuffix();
        } else {
            dir_ = std::filesystem::temp_directory_path() / ("eb_backend_" + randomSuffix());
            std::filesystem::create_directories(dir_);
        }
    }
    ~TestDatabase() {
        if (!schema_.empty() && !url_.empty()) {
            try {
                auto db = storage::openPostgres(url_, "", 1);
                db->transaction(storage::TxMode::Write,
                                [&](storage::Tx& tx) { tx.exec("DROP SCHEMA IF EXISTS " + schema_ + " CASCADE"); });
            } catch (...) {
            }
        }
        if (!dir_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    bool available() const { return kind_ != "postgres" || !url_.empty(); }
    storage::StorageSettings settings() const {
        storage::StorageSettings s;
        s.postgresUrl = url_;
        s.postgresSchema = schema_;
        s.sqlitePath = dir_.empty() ? "" : (dir_ / "backend.sqlite").string();
        s.connections = 2;  // many tests share one PostgreSQL server (100 connections)
        return s;
    }
    std::unique_ptr<storage::Storage> open() const { return storage::Storage::open(settings()); }
    const std::filesystem::path& dir() const { return dir_; }
    const std::string& kind() const { return kind_; }

private:
    std::string kind_, url_, schema_;
    std::filesystem::path dir_;
};

// Fixture base: one TestDatabase per test, kind from the test parameter.
class DatabaseTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam());
        if (!db_->available()) GTEST_SKIP() << "EB_TEST_PG_URL not set: no PostgreSQL test server";
    }
    std::unique_ptr<TestDatabase> db_;
};

inline std::string kindName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace eb::testing
