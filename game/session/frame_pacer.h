#pragma once
// FramePacer: keeps a headless run of fixed 60 fps frames in step with the
// wall clock, `speed` times faster than real time, so that two copies of the
// game on one machine (tests, demos) share one time line as two phones do.
// It also stands for the phone's application going to the background: while
// `suspended()` answers true the frames stop altogether (the multiplayer
// client's own thread keeps the room); the application's pause and resume
// hooks run on the way in and out.
#include <chrono>
#include <functional>

#include "platform/engine.h"

namespace eb::game {

class FramePacer : public Behaviour {
public:
    float speed = 1;                      // game seconds per wall-clock second; 0: no pacing
    std::function<bool()> suspended;      // the application is in the background

    void Update() override;

private:
    using Clock = std::chrono::steady_clock;
    bool started_ = false;
    Clock::time_point origin_;
    long long frames_ = 0;
};

}  // namespace eb::game
