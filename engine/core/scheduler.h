#pragma once
// Delayed calls by name and coroutines, both in game time. The scheduler keeps
// no clock of its own: the engine passes the current times in.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/engine.h"

namespace eb::core {

struct Clock {
    double time = 0;            // scaled
    double unscaledTime = 0;
    std::uint64_t frame = 0;
    std::uint64_t fixedStep = 0;
};

class Scheduler {
public:
    using Runner = std::function<void(Behaviour&, const char* what, const std::function<void()>&)>;
    explicit Scheduler(Runner runner) : run_(std::move(runner)) {}
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // ---- delayed calls
    void invoke(Behaviour& owner, const std::string& name, double at, double repeat, std::function<void()> call);
    void cancelInvoke(const Behaviour& owner, const std::string& name);
    void cancelInvokes(const Behaviour& owner);
    bool isInvoking(const Behaviour& owner, const std::string& name) const;
    // Runs the calls due at clock.time, earliest first; a repeating call runs at most once a frame.
    void runDueInvokes(const Clock& clock);
    std::size_t invokeCount() const { return invokes_.size(); }

    // ---- coroutines
    RoutineId start(Behaviour& owner, Routine routine, const Clock& clock);
    void stop(RoutineId id);
    void stopAll(const Behaviour& owner);
    bool isRunning(RoutineId id) const;
    void resumeFrame(const Clock& clock);   // frame, seconds and condition waits
    void resumeFixed(const Clock& clock);   // waits for the next fixed step
    std::size_t routineCount() const { return index_.size(); }

    // The owner is going away: drop its calls and coroutines.
    void forget(const Behaviour& owner);
    void clear();

private:
    struct Invoke {
        std::uint64_t seq;
        Behaviour* owner;
        std::string name;
        double at;
        double repeat;     // <= 0: once
        std::uint64_t lastFrame = 0;
        std::function<void()> call;
    };
    struct Entry {
        RoutineId id;
        Behaviour* owner;
        Routine::Handle root;
        std::uint64_t stampFrame = 0;
        std::uint64_t stampFixed = 0;
        bool running = false;
        bool dead = false;
    };

    void drive(Entry& e, const Clock& clock);
    bool ready(Entry& e, const Clock& clock);
    void kill(Entry& e);
    void compact();

    Runner run_;
    std::vector<Invoke> invokes_;
    std::uint64_t nextSeq_ = 1;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::unordered_map<RoutineId, Entry*> index_;
    RoutineId nextId_ = 1;
    int resuming_ = 0;
};

}  // namespace eb::core
