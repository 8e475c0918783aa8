/*
 * Checks calls that a behaviour schedules by name: when they fire, how they repeat, and what
 * cancelling or destroying does to them. The tests schedule lambdas that write to local variables,
 * step frames of 1/60 s and then look at those locals. Pending calls belong to one behaviour and
 * are found by name within it.
 */
#include "tests/engine/core/test_engine.h"

namespace eb::test {
namespace {

struct Host : Behaviour {};

TEST(Invoke, FiresAfterItsDelayInScaledTime) {
    struct Case {
        float delay, timeScale;
        int frames;
        bool fired;
    };
    // 0.5 s takes 30 frames at scale 1 and 15 at scale 2; the cases check one frame before and one
    // after. Scale 0 never gets there, and a zero delay fires in the first frame.
    const Case cases[] = {
        {0.5f, 1, 29, false}, {0.5f, 1, 31, true}, {0.5f, 2, 14, false}, {0.5f, 2, 16, true},
        {0.5f, 0, 200, false}, {0.0f, 1, 1, true},
    };
    for (const Case& c : cases) {
        TestEngine t;
        auto& h = t.engine.createObject("H").addComponent<Host>();
        Time::setTimeScale(c.timeScale);
        bool fired = false;
        h.invoke("go", c.delay, [&] { fired = true; });
        t.step(c.frames);
        EXPECT_EQ(fired, c.fired) << "delay " << c.delay << " scale " << c.timeScale << " frames " << c.frames;
        // A one-shot call counts as pending until it has fired, then its name is free again.
        EXPECT_EQ(h.isInvoking("go"), !c.fired);
    }
}

TEST(Invoke, CancelByNameLeavesTheOthers) {
    TestEngine t;
    auto& h = t.engine.createObject("H").addComponent<Host>();
    auto& other = t.engine.createObject("O").addComponent<Host>();
    int a = 0, b = 0, c = 0;
    h.invoke("changeTurn", 0.5f, [&] { ++a; });
    h.invoke("changeTurn", 0.7f, [&] { ++a; });  // a name may be scheduled twice
    h.invoke("other", 0.5f, [&] { ++b; });
    other.invoke("changeTurn", 0.5f, [&] { ++c; });  // same name, other behaviour
    EXPECT_TRUE(h.isInvoking("changeTurn"));
    // Removes both calls of that name at once, not just the first.
    h.cancelInvoke("changeTurn");
    EXPECT_FALSE(h.isInvoking("changeTurn"));
    EXPECT_TRUE(h.isInvoking("other"));
    // One second passes both the 0.5 s and the 0.7 s mark, so a call that survived the cancel
    // would show.
    t.step(60);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 1);
}

TEST(Invoke, RepeatingRunsOnItsPeriodUntilCancelled) {
    TestEngine t;
    auto& h = t.engine.createObject("H").addComponent<Host>();
    std::vector<std::uint64_t> frames;
    h.invokeRepeating("tick", 0.1f, 0.25f, [&] { frames.push_back(Time::frameCount()); });
    t.step(60);  // 0.1, 0.35, 0.6, 0.85 s
    // At 60 frames a second the first delay is 6 frames and the period 15, hence 6, 21, 36 and 51.
    // The next would fall on frame 66, inside the second run of 60, and must not come after the
    // cancel.
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{6, 21, 36, 51}));
    h.cancelInvoke("tick");
    t.step(60);
    EXPECT_EQ(frames.size(), 4u);
}

TEST(Invoke, DueCallsRunEarliestFirstAndACancelInsideOneHoldsForTheRest) {
    TestEngine t;
    auto& h = t.engine.createObject("H").addComponent<Host>();
    std::vector<std::string> ran;
    // Scheduled first but due second, so the order of scheduling cannot pass for the order of due
    // times. "early" runs in frame 1 and withdraws this call before its 0.03 s are reached in
    // frame 2.
    h.invoke("late", 0.03f, [&] { ran.push_back("late"); });
    h.invoke("early", 0.01f, [&] {
        ran.push_back("early");
        h.cancelInvoke("late");
    });
    t.step(3);
    EXPECT_EQ(ran, (std::vector<std::string>{"early"}));
}

TEST(Invoke, CallsOfADestroyedBehaviourAreDropped) {
    TestEngine t;
    GameObject& o = t.engine.createObject("H");
    auto& h = o.addComponent<Host>();
    bool fired = false;
    h.invoke("go", 0.2f, [&] { fired = true; });
    destroy(o);
    // 30 frames go well past the 12 that 0.2 s needs.
    t.step(30);
    EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace eb::test
