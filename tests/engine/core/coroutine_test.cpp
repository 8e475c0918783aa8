/*
 * Checks how behaviours run coroutines: waits on scaled time, real time, frames, fixed steps and
 * conditions, as well as nesting, stopping and failure. Each test builds a fresh engine, attaches
 * a Sequencer and starts its routines, which on an active object run to their first wait inside
 * startCoroutine. After that t.step advances whole frames of 1/60 s and the engine resumes
 * whatever is due. The routines leave strings in steps, so the order and number of entries there
 * show what ran and when.
 */
#include "tests/engine/core/test_engine.h"

namespace eb::test {
namespace {

struct Sequencer : Behaviour {
    std::vector<std::string> steps;

    Routine waitThenMark(float seconds, bool realtime) {
        steps.push_back("begin");
        if (realtime) co_await waitSecondsRealtime(seconds);
        else co_await waitSeconds(seconds);
        steps.push_back("end");
    }
    // Marks before it waits, so the first entry carries the number of the frame in which the
    // routine was started.
    Routine frames(int n) {
        for (int i = 0; i < n; ++i) {
            steps.push_back("frame" + std::to_string(Time::frameCount()));
            co_await nextFrame();
        }
    }
    Routine inner() {
        steps.push_back("inner-begin");
        co_await waitSeconds(0.1f);
        steps.push_back("inner-end");
    }
    // Awaiting inner() starts it at once: "inner-begin" is there before any frame has run, and
    // outer goes on only after inner has finished.
    Routine outer() {
        steps.push_back("outer-begin");
        co_await inner();
        steps.push_back("outer-end");
    }
    // Ticks once inside startCoroutine and once for each later frame, so n frames leave n + 1
    // ticks until something stops it.
    Routine forever() {
        for (;;) {
            steps.push_back("tick");
            co_await nextFrame();
        }
    }
    Routine throwsAfterAFrame() {
        co_await nextFrame();
        throw std::runtime_error("sequence broke");
    }
    bool flag = false;
    Routine untilFlag() {
        co_await waitUntil([this] { return flag; });
        steps.push_back("flag" + std::to_string(Time::frameCount()));
        // The return type must be spelled out, because a lambda that only throws would be deduced
        // as void and could not serve as a condition.
        co_await waitUntil([]() -> bool { throw std::runtime_error("condition broke"); });
        steps.push_back("never");
    }
    Routine fixedSteps() {
        for (int i = 0; i < 3; ++i) {
            co_await nextFixedStep();
            steps.push_back("fixed" + std::to_string(Time::fixedStepCount()));
        }
    }
    // Filled in by the test from the result of startCoroutine. The routine has already run to its
    // first wait by then, so it may read the id only after that wait.
    RoutineId selfId = 0;
    Routine stopsItself() {
        steps.push_back("before");
        co_await nextFrame();
        stopCoroutine(selfId);  // takes effect at the next wait
        steps.push_back("after-stop");
        co_await nextFrame();
        steps.push_back("after");
    }
};

Sequencer& make(TestEngine& t) { return t.engine.createObject("Seq").addComponent<Sequencer>(); }

TEST(Coroutine, WaitSecondsFollowsTheTimeScale) {
    struct Case {
        float timeScale;
        bool realtime;
        int framesBefore;  // "end" is not there after these frames ...
        int framesAfter;   // ... and is after these
    };
    // One second is 60 frames at scale 1 and 30 at scale 2. The checks sit one frame to each side,
    // so float rounding in the summed time cannot tip them.
    const Case cases[] = {
        {1, false, 59, 61},
        {2, false, 29, 31},
        {0, false, 300, -1},   // frozen
        {0, true, 59, 61},     // real time ignores the scale
    };
    for (const Case& c : cases) {
        TestEngine t;
        Sequencer& s = make(t);
        Time::setTimeScale(c.timeScale);
        RoutineId id = s.startCoroutine(s.waitThenMark(1.0f, c.realtime));
        EXPECT_EQ(s.steps, (std::vector<std::string>{"begin"}));  // runs to its first wait at once
        t.step(c.framesBefore);
        EXPECT_EQ(s.steps.size(), 1u) << "scale " << c.timeScale;
        EXPECT_TRUE(s.isRunning(id));
        // The frozen case has no end to look for: 300 frames pass and the wait is still pending.
        if (c.framesAfter < 0) continue;
        t.step(c.framesAfter - c.framesBefore);
        EXPECT_EQ(s.steps.back(), "end") << "scale " << c.timeScale;
        EXPECT_FALSE(s.isRunning(id));
    }
}

TEST(Coroutine, NextFrameResumesOncePerFrame) {
    TestEngine t;
    Sequencer& s = make(t);
    // Moves the frame count to 1 first, so the routine's immediate mark reads "frame1" and not
    // "frame0".
    t.step();
    s.startCoroutine(s.frames(3));
    // Two more frames than there are marks, to show that a finished routine adds nothing.
    t.step(5);
    EXPECT_EQ(s.steps, (std::vector<std::string>{"frame1", "frame2", "frame3"}));
}

TEST(Coroutine, AnAwaitedRoutineRunsToItsEndFirst) {
    TestEngine t;
    Sequencer& s = make(t);
    s.startCoroutine(s.outer());
    EXPECT_EQ(s.steps, (std::vector<std::string>{"outer-begin", "inner-begin"}));
    // inner waits 0.1 s, which is 6 frames; the seventh leaves room for rounding.
    t.step(7);
    EXPECT_EQ(s.steps, (std::vector<std::string>{"outer-begin", "inner-begin", "inner-end", "outer-end"}));
}

TEST(Coroutine, StopOneStopAllAndStopOnDeactivateOrDestroy) {
    enum class How { StopOne, StopAll, Deactivate, Destroy };
    for (How how : {How::StopOne, How::StopAll, How::Deactivate, How::Destroy}) {
        TestEngine t;
        Sequencer& s = make(t);
        RoutineId a = s.startCoroutine(s.forever());
        RoutineId b = s.startCoroutine(s.forever());
        t.step(2);
        switch (how) {
            case How::StopOne: s.stopCoroutine(a); break;
            case How::StopAll: s.stopAllCoroutines(); break;
            case How::Deactivate: s.gameObject().setActive(false); break;
            case How::Destroy: destroy(s.gameObject()); break;
        }
        // Read before another frame runs: each way of stopping, destroy included, must end the
        // routine at once. The behaviour can still be asked here because its memory is released
        // only at the end of a frame.
        EXPECT_FALSE(s.isRunning(a));
        EXPECT_EQ(s.isRunning(b), how == How::StopOne);
        // After the next step s refers to a freed behaviour, so this case looks only at the engine
        // and leaves before steps is read.
        if (how == How::Destroy) {
            t.step(3);  // must not resume freed frames
            EXPECT_EQ(t.engine.find("Seq", true), nullptr);
            continue;
        }
        auto ticks = std::count(s.steps.begin(), s.steps.end(), "tick");
        t.step(3);
        // With StopOne the other routine still ticks once in each of the 3 frames; the remaining
        // cases reaching this line must add none.
        auto expected = how == How::StopOne ? ticks + 3 : ticks;
        EXPECT_EQ(std::count(s.steps.begin(), s.steps.end(), "tick"), expected);
    }
}

TEST(Coroutine, AThrowingCoroutineIsLoggedAndStoppedWhileOthersGoOn) {
    headless::LogCapture logs;
    TestEngine t;
    Sequencer& s = make(t);
    RoutineId bad = s.startCoroutine(s.throwsAfterAFrame());
    s.startCoroutine(s.forever());
    t.step(3);
    EXPECT_FALSE(s.isRunning(bad));
    EXPECT_TRUE(logs.contains("sequence broke", headless::LogLevel::Error));
    // One tick at the start and one in each of 3 frames, so the throw in the first frame cost the
    // other routine nothing.
    EXPECT_EQ(std::count(s.steps.begin(), s.steps.end(), "tick"), 4);
}

TEST(Coroutine, WaitUntilChecksEachFrameAndAThrowingConditionStopsIt) {
    headless::LogCapture logs;
    TestEngine t;
    Sequencer& s = make(t);
    RoutineId id = s.startCoroutine(s.untilFlag());
    t.step(3);
    EXPECT_TRUE(s.steps.empty());
    s.flag = true;
    t.step(3);
    // The condition was false through frames 1 to 3 and the flag is set between frames, so frame 4
    // is the first to see it. The second condition then throws, which ends the routine before
    // "never".
    EXPECT_EQ(s.steps, (std::vector<std::string>{"flag4"}));
    EXPECT_FALSE(s.isRunning(id));
    EXPECT_TRUE(logs.contains("condition broke", headless::LogLevel::Error));
}

TEST(Coroutine, NextFixedStepResumesAfterEachStep) {
    TestEngine t;
    Sequencer& s = make(t);
    s.startCoroutine(s.fixedSteps());
    t.step();  // four fixed steps in this frame
    EXPECT_EQ(s.steps, (std::vector<std::string>{"fixed1", "fixed2", "fixed3"}));
}

TEST(Coroutine, ACoroutineMayStopItself) {
    TestEngine t;
    Sequencer& s = make(t);
    s.selfId = s.startCoroutine(s.stopsItself());
    t.step(3);
    EXPECT_EQ(s.steps, (std::vector<std::string>{"before", "after-stop"}));
    EXPECT_FALSE(s.isRunning(s.selfId));
}

TEST(Coroutine, NotStartedOnAnInactiveObject) {
    headless::LogCapture logs;
    TestEngine t;
    Sequencer& s = make(t);
    s.gameObject().setActive(false);
    // Id 0 stands for "not started". The empty steps below show that even the part before the
    // first wait was not run.
    EXPECT_EQ(s.startCoroutine(s.forever()), 0u);
    EXPECT_TRUE(s.steps.empty());
    EXPECT_TRUE(logs.contains("inactive"));
}

}  // namespace
}  // namespace eb::test
