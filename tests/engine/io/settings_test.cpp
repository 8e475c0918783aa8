/*
 * Checks that settings survive a restart through a JSON file in the data folder, and what happens
 * when that file is damaged or cannot be written. A restart is played by destroying one engine and
 * opening another on the same folder. Settings has a static interface, so the tests keep no more
 * than one engine alive at a time. Changed values reach the disk at the end of a frame or on an
 * explicit save.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/headless/log_capture.h"
#include "platform/engine.h"

namespace eb {
namespace {

namespace fs = std::filesystem;

// Declared before the engine in each test, so it is destroyed after it and the folder outlives its
// user.
struct TempDir {
    std::string path;
    TempDir() {
        path = (fs::temp_directory_path() / "eb-settings-XXXXXX").string();
        if (!::mkdtemp(path.data())) throw std::runtime_error("mkdtemp");
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string file() const { return path + "/settings.json"; }
};

std::unique_ptr<Engine> open(const TempDir& d) {
    EngineOptions o;
    o.dataDir = d.path;
    return std::make_unique<Engine>(o);
}

std::string readAll(const std::string& p) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole file and closes it on return, so an engine opened next sees the full content,
// zero bytes included.
void writeAll(const std::string& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

TEST(Settings, ValuesSurviveARestart) {
    TempDir d;
    // Holds a newline, quotes, a backslash and non-ASCII letters, which the file format has to
    // escape or carry unchanged.
    const std::string odd = "line one\nline \"two\" = ü€ \\ end";
    {
        auto e = open(d);
        Settings::setString("LoggedType", "Facebook");
        Settings::setString("GuestPlayerName", odd);
        // Too large for a float to hold exactly, so a store that passed integers through float
        // would return another number.
        Settings::setInt("coins", -2147483647);
        Settings::setFloat("volume", 0.1f);
        Settings::setString("LoginType", "x");
        Settings::deleteKey("LoginType");
        e->runFrame(1.0f / 60);  // saved at the end of the frame that changed them
        EXPECT_TRUE(fs::exists(d.file()));
    }
    for (const auto& entry : fs::directory_iterator(d.path))
        EXPECT_EQ(entry.path().filename(), "settings.json") << "a temporary file was left behind";
    auto e = open(d);
    EXPECT_EQ(Settings::getString("LoggedType"), "Facebook");
    EXPECT_EQ(Settings::getString("GuestPlayerName"), odd);
    EXPECT_EQ(Settings::getInt("coins"), -2147483647);
    // Compared exactly: the text in the file must have enough digits to give back the same float.
    EXPECT_EQ(Settings::getFloat("volume"), 0.1f);
    EXPECT_FALSE(Settings::hasKey("LoginType"));
    // A key keeps its type: reading it as another type gives the default.
    EXPECT_EQ(Settings::getInt("LoggedType", 5), 5);
    EXPECT_EQ(Settings::getString("coins", "none"), "none");
    Settings::deleteAll();
    Settings::save();
    // The old engine goes first. Assigning directly would build the new one while the old one was
    // still alive.
    e.reset();
    e = open(d);
    EXPECT_FALSE(Settings::hasKey("LoggedType"));
}

TEST(Settings, ABadFileGivesDefaultsAndAWarning) {
    std::string valid;
    {
        TempDir d;
        {
            auto e = open(d);
            Settings::setString("LoggedType", "Guest");
            Settings::setInt("coins", 40);
            Settings::save();
        }
        valid = readAll(d.file());
    }
    // Makes sure there is real content, so that cutting the file in half below gives a damaged
    // file.
    ASSERT_GT(valid.size(), 20u);
    struct Case {
        const char* what;
        std::string content;
    };
    // The well-formed documents carry 999 for coins, so accepting either of them would show up in
    // the checks below.
    const Case cases[] = {
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"cut before the last brace", valid.substr(0, valid.rfind('}'))},
        {"empty", ""},
        {"zero bytes", std::string(64, '\0')},
        {"garbage", "\x89PNG\r\n\x1a\n garbage {{{"},
        {"another JSON document", R"({"values": {"coins": 999}})"},
        {"unknown version", R"({"format":"eightball-settings","version":99,"values":{"coins":999}})"},
    };
    for (const Case& c : cases) {
        TempDir d;
        writeAll(d.file(), c.content);
        // Started before the engine, so that a warning logged while the file is loaded is caught.
        headless::LogCapture logs;
        auto e = open(d);
        EXPECT_FALSE(Settings::hasKey("coins")) << c.what;
        EXPECT_EQ(Settings::getInt("coins", 7), 7) << c.what;
        EXPECT_TRUE(logs.contains("settings file")) << c.what;
        // Writing again repairs the file.
        Settings::setInt("coins", 3);
        e->runFrame(0.01f);
        // Closes the first engine, so the 3 read below can only come from the file.
        e.reset();
        auto again = open(d);
        EXPECT_EQ(Settings::getInt("coins"), 3) << c.what;
    }
}

TEST(Settings, AFailedSaveIsLoggedAndKeepsTheValues) {
    TempDir d;
    auto e = open(d);
    // Created after the engine has opened, so loading met no such folder and only the save fails.
    fs::create_directories(d.file());  // a folder where the file should go: rename fails
    headless::LogCapture logs;
    Settings::setString("k", "v");
    e->runFrame(0.01f);
    e->runFrame(0.01f);  // no retry every frame until something changes
    EXPECT_EQ(logs.count("settings not saved", headless::LogLevel::Error), 1);
    // The value stays readable in memory although it never reached the disk.
    EXPECT_EQ(Settings::getString("k"), "v");
}

}  // namespace
}  // namespace eb
