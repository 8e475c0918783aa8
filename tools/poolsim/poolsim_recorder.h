#pragma once
// poolsim's watcher inside the scene: counts the physics steps from the
// strike, records contacts, cushion hits and pots as the balls report them,
// samples the balls' states and stops the clock when every ball in play rests.
#include <array>
#include <set>
#include <utility>

#include "platform/engine.h"
#include "tools/poolsim/poolsim.h"

namespace eb::game {
class CueController;
class LockZPosition;
}  // namespace eb::game

namespace eb::poolsim {

class Recorder : public Behaviour {
public:
    enum class Start { AtStrike, AtOnce };

    Result* result = nullptr;
    game::CueController* cue = nullptr;
    Start start = Start::AtOnce;
    bool restAtStart = true;           // nothing moves: the first step may already be rest
    int sampleEvery = 0;
    long maxSteps = 0;
    std::array<GameObject*, 16> balls{};   // placed balls, by number (null when not on the table)

    void FixedUpdate() override;
    // Looks up the placed balls' bodies and rules components once.
    void takeBalls();

    void onCollision(int ball, const Collision& collision);
    void onTrigger(int ball, Collider& other);

    bool finished() const { return finished_; }
    bool started() const { return started_; }
    long stepsDone() const { return done_; }
    bool potted(int ball) const { return pots_[std::size_t(ball)] != 0; }
    int pocketOf(int ball) const { return pots_[std::size_t(ball)]; }
    Vec2 pottedAt(int ball) const { return pottedAt_[std::size_t(ball)]; }

private:
    bool inPlay(int ball) const;
    bool allAtRest() const;
    void sample();
    double now() const;

    bool started_ = false;
    bool finished_ = false;
    long done_ = 0;                    // physics steps completed since the start
    std::array<Rigidbody*, 16> bodies_{};
    std::array<game::LockZPosition*, 16> locks_{};
    std::array<int, 16> pots_{};
    std::array<Vec2, 16> pottedAt_{};
    std::set<std::pair<long, std::pair<int, int>>> contacts_;   // (step, pair) already recorded
    long firstContactStep_ = -1;
    Vec3 cueBallAtStepStart_;          // where the step that follows starts from       // the velocities after it are read one step later
};

// Forwards a ball's contacts and trigger entries to the recorder.
class ContactTap : public Behaviour {
public:
    Recorder* recorder = nullptr;
    int ball = 0;
    void OnCollisionEnter(const Collision& c) override { if (recorder) recorder->onCollision(ball, c); }
    void OnTriggerEnter(Collider& other) override { if (recorder) recorder->onTrigger(ball, other); }
};

}  // namespace eb::poolsim
