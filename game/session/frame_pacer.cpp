#include "game/session/frame_pacer.h"

#include <thread>

namespace eb::game {

void FramePacer::Update() {
    if (suspended && suspended()) {
        engine().setPaused(true);
        while (suspended()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        engine().setPaused(false);
        started_ = false;  // the time line starts again from here
    }
    if (speed <= 0) return;
    const auto now = Clock::now();
    if (!started_) {
        started_ = true;
        origin_ = now;
        frames_ = 0;
        return;
    }
    ++frames_;
    const auto due = origin_ + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(double(frames_) / (60.0 * double(speed))));
    if (due > now) std::this_thread::sleep_until(due);
    // Far behind (a slow machine, a debugger): do not race to catch up.
    else if (now - due > std::chrono::milliseconds(250)) started_ = false;
}

}  // namespace eb::game
