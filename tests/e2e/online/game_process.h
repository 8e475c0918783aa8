#pragma once
// A copy of the game for end-to-end tests: the built eightball binary as a
// child process, its output in a file, signalled, killed or waited for.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace eb::test {

class GameProcess {
public:
    // Starts eightball with the arguments; stdout and stderr go to outputPath.
    GameProcess(const std::vector<std::string>& args, const std::string& outputPath);
    ~GameProcess();  // kills it when still running
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    void signal(int sig);
    // Waits for the exit; false when it is still running after the limit.
    bool wait(std::chrono::milliseconds limit, int* status = nullptr);
    void kill();
    bool running();
    std::string output() const;

    static std::string gamePath();

private:
    pid_t pid_ = -1;
    std::string outputPath_;
};

// The copy's arguments for an online match: headless, paced, in the room.
std::vector<std::string> onlineArgs(const std::string& serverUrl, const std::string& room, const std::string& dataDir,
                                    int speed);

}  // namespace eb::test
