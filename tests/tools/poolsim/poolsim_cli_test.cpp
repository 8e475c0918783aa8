// poolsim as the user runs it: JSON on standard input, JSON on standard
// output; a refused input gives one line on standard error and status 2.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

struct CliRun {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

CliRun runPoolsim(const std::string& input) {
    auto dir = std::filesystem::temp_directory_path() /
               ("poolsim-cli-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "in.json") << input;
    std::string cmd = std::string("'") + EB_POOLSIM_PATH + "' < '" + (dir / "in.json").string() + "' > '" +
                      (dir / "out").string() + "' 2> '" + (dir / "err").string() + "'";
    int raw = std::system(cmd.c_str());
    CliRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir / "out");
    r.err = slurp(dir / "err");
    std::filesystem::remove_all(dir);
    return r;
}

TEST(PoolsimCli, RefusedInputGivesOneLineAndStatus2) {
    const char* inputs[] = {"not json", R"({"shot": {"direction": [1, 0], "power": 99}})",
                            R"({"balls": [{"ball": 0, "pos": [0, 0]}, {"ball": 1, "pos": [0.1, 0]}]})"};
    const char* fields[] = {"input", "shot.power", "balls[1].pos"};
    for (int i = 0; i < 3; ++i) {
        CliRun r = runPoolsim(inputs[i]);
        EXPECT_EQ(r.status, 2) << inputs[i];
        EXPECT_TRUE(r.out.empty()) << r.out;
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find(fields[i]), std::string::npos) << r.err;
    }
}

TEST(PoolsimCli, ShotGivesTheWholeResult) {
    CliRun r = runPoolsim(R"({"balls": [{"ball": 0, "pos": [-2, -0.65]}, {"ball": 5, "pos": [0, -0.65]}],
                           "shot": {"direction": [1, 0], "power": 20}, "sample_every": 24})");
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    for (const char* key : {"units", "step_seconds", "steps", "sim_seconds", "wall_seconds", "steps_per_second", "rest",
                            "events", "samples", "final"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["units"]["pockets"].size(), 6u);
    EXPECT_TRUE(j["rest"].get<bool>());
    EXPECT_NEAR(j["sim_seconds"].get<double>(), j["steps"].get<double>() * j["step_seconds"].get<double>(), 1e-6);
    EXPECT_DOUBLE_EQ(j["units"]["ball_radius"].get<double>(), 0.19);
    ASSERT_GE(j["events"].size(), 1u);
    EXPECT_EQ(j["events"][0]["type"], "ball");
    EXPECT_EQ(j["events"][0]["a"], 0);
    EXPECT_EQ(j["events"][0]["b"], 5);
    ASSERT_EQ(j["final"].size(), 2u);
    EXPECT_EQ(j["final"][1]["ball"], 5);
    EXPECT_TRUE(j["final"][1]["pocket"].is_null() || j["final"][1]["potted"].get<bool>());
    ASSERT_GE(j["samples"].size(), 2u);
    EXPECT_EQ(j["samples"][0]["balls"].size(), 2u);
    EXPECT_GT(std::hypot(j["final"][1]["pos"][0].get<double>(), j["final"][1]["pos"][1].get<double>() + 0.65), 0.5)
        << "the object ball moved";
}

}  // namespace
