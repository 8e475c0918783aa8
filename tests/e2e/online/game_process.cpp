#include "tests/e2e/online/game_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace eb::test {

std::string GameProcess::gamePath() { return EB_GAME_PATH; }

GameProcess::GameProcess(const std::vector<std::string>& args, const std::string& outputPath) : outputPath_(outputPath) {
    std::vector<std::string> argv{gamePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> cargs;
        for (auto& a : argv) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        ::execv(cargs[0], cargs.data());
        ::_exit(127);
    }
}

GameProcess::~GameProcess() { kill(); }

void GameProcess::signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
}

bool GameProcess::wait(std::chrono::milliseconds limit, int* status) {
    if (pid_ <= 0) return true;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            if (status) *status = st;
            return true;
        }
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void GameProcess::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
}

bool GameProcess::running() { return pid_ > 0 && !wait(std::chrono::milliseconds(0)); }

std::string GameProcess::output() const {
    std::ifstream in(outputPath_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> onlineArgs(const std::string& serverUrl, const std::string& room, const std::string& dataDir,
                                    int speed) {
    return {"--headless", "--server", serverUrl, "--room", room, "--data", dataDir, "--speed", std::to_string(speed)};
}

}  // namespace eb::test
