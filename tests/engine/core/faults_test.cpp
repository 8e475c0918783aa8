/*
 * Checks that one failing part does not take the rest of the engine down, and that a headless run
 * repeats bit for bit. Hooks, delayed calls and engine systems throw on purpose, while a healthy
 * Counter or a second call beside them proves that the frame went on. LogCapture collects the
 * messages, so a test can tell a reported error from a swallowed one. The last part runs the same
 * small simulation in two separate engines and compares the resulting floats.
 */
#include <cstring>

#include "tests/engine/core/test_engine.h"

namespace eb::test {
namespace {

struct Counter : Behaviour {
    int updates = 0;
    int* outside = nullptr;  // survives the behaviour
    void Update() override {
        ++updates;
        if (outside) ++*outside;
    }
};

// Throws from the one hook whose name equals hook and does nothing in the others, so a single type
// covers all the cases.
struct ThrowsIn : Behaviour {
    std::string hook;
    void fail(const char* h) {
        if (hook == h) throw std::runtime_error(std::string("boom in ") + h);
    }
    void Awake() override { fail("Awake"); }
    void Start() override { fail("Start"); }
    void FixedUpdate() override { fail("FixedUpdate"); }
    void Update() override { fail("Update"); }
    void OnDestroy() override { fail("OnDestroy"); }
};

TEST(Faults, AThrowingHookIsLoggedAndEverythingElseRuns) {
    for (const char* hook : {"Awake", "Start", "FixedUpdate", "Update", "OnDestroy"}) {
        headless::LogCapture logs;
        TestEngine t;
        Counter* sameObjectPtr = nullptr;
        Counter* otherPtr = nullptr;
        // The object is built inside a scene builder because Awake then waits until the builder is
        // done. With a plain addComponent it would run before hook is assigned, and the "Awake"
        // case would not throw.
        core::registerScene(t.engine, "S", [&](Engine& e) {
            GameObject& bad = e.createObject("Bad");
            bad.addComponent<ThrowsIn>().hook = hook;
            sameObjectPtr = &bad.addComponent<Counter>();
            otherPtr = &e.createObject("Other").addComponent<Counter>();
        });
        core::loadSceneNow(t.engine, "S");
        int sameObjectUpdates = 0;
        sameObjectPtr->outside = &sameObjectUpdates;
        Counter& other = *otherPtr;
        GameObject& bad = sameObjectPtr->gameObject();
        t.step(3);
        destroy(bad);
        t.step();
        // Three frames before destroy give 3 updates; the fourth frame adds one to the other
        // object only. The count is kept outside because the Counter on 'Bad' is gone by now.
        EXPECT_EQ(sameObjectUpdates, 3) << hook;  // a destroyed object gets no more hooks
        EXPECT_EQ(other.updates, 4) << hook;
        EXPECT_TRUE(logs.contains(std::string("boom in ") + hook, headless::LogLevel::Error)) << hook;
        EXPECT_TRUE(logs.contains("ThrowsIn on 'Bad'", headless::LogLevel::Error)) << hook;
        EXPECT_EQ(t.engine.find("Bad"), nullptr);
    }
}

TEST(Faults, AThrowingDelayedCallIsLogged) {
    headless::LogCapture logs;
    TestEngine t;
    Counter& c = t.engine.createObject("C").addComponent<Counter>();
    bool later = false;
    c.invoke("bad", 0, [] { throw std::runtime_error("call failed"); });
    c.invoke("good", 0.05f, [&] { later = true; });
    // The throwing call is due in the first frame and the good one after 0.05 s, about frame 3, so
    // the good one has to survive an earlier failure.
    t.step(5);
    EXPECT_TRUE(later);
    EXPECT_TRUE(logs.contains("invoke('bad')", headless::LogLevel::Error));
}

struct ThrowingSystem : EngineSystem {
    int frames = 0;
    void frame(float) override {
        // Counted before the throw, so frames holds the calls made, not the calls completed.
        ++frames;
        throw std::runtime_error("system failed");
    }
};

TEST(Faults, AThrowingSystemIsLogged) {
    headless::LogCapture logs;
    TestEngine t;
    auto s = std::make_unique<ThrowingSystem>();
    // The engine takes ownership below, so the raw pointer is fetched first and is valid only
    // while the engine keeps the system.
    ThrowingSystem* sys = s.get();
    t.engine.addSystem(std::move(s));
    Counter& c = t.engine.createObject("C").addComponent<Counter>();
    t.step(2);
    // Two calls in two frames: a system that threw is called again in the next frame.
    EXPECT_EQ(sys->frames, 2);
    EXPECT_EQ(c.updates, 2);
    EXPECT_TRUE(logs.contains("system failed", headless::LogLevel::Error));
}

TEST(Faults, BadTimeValuesAreRefused) {
    headless::LogCapture logs;
    TestEngine t;
    Time::setTimeScale(-1);
    Time::setTimeScale(std::nanf(""));
    EXPECT_EQ(Time::timeScale(), 1.0f);
    Time::setFixedDeltaTime(0);
    EXPECT_FLOAT_EQ(Time::fixedDeltaTime(), 1.0f / 240);
    t.engine.runFrame(std::nanf(""));
    t.engine.runFrame(-5);
    // Neither the NaN frame nor the negative one may move the clock; a NaN added once would stay
    // in the time for good.
    EXPECT_EQ(Time::time(), 0.0f);
    EXPECT_EQ(logs.count(headless::LogLevel::Warn), 3);
}

// A little simulation in FixedUpdate with delayed calls and a coroutine.
struct Mover : Behaviour {
    float x = 0, v = 1;
    std::uint32_t seed = 12345;
    std::vector<float> marks;
    // Linear congruential step; the unsigned product wraps modulo 2^32 by definition. The upper 24
    // bits fit a float exactly and give a value from -0.5 up to, but not including, 0.5. Seed 1
    // becomes 1015568748, its upper bits are 3967065, and the result is about -0.264.
    float noise() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) - 0.5f;
    }
    void Start() override {
        invokeRepeating("kick", 0.3f, 0.37f, [this] { v += noise(); });
        startCoroutine(sample());
    }
    void FixedUpdate() override {
        // Damps v first and moves x with the new v. deltaTime is the fixed step in here, and
        // swapping the two lines would change the results.
        v -= 0.1f * v * Time::deltaTime();
        x += v * Time::deltaTime();
    }
    Routine sample() {
        for (;;) {
            co_await waitSeconds(0.25f);
            marks.push_back(x);
        }
    }
};

TEST(Faults, AHeadlessRunIsDeterministic) {
    auto run = [] {
        TestEngine t;
        std::vector<Mover*> movers;
        for (int i = 0; i < 5; ++i) {
            auto& m = t.engine.createObject("M" + std::to_string(i)).addComponent<Mover>();
            // A different seed for each mover, 1, 8, 15, 22 and 29, so their paths differ from one
            // another but are the same in both runs.
            m.seed = std::uint32_t(i * 7 + 1);
            movers.push_back(&m);
        }
        t.step(300);
        // The values are copied out because the movers end with the engine when the lambda
        // returns.
        std::vector<float> out;
        for (Mover* m : movers) {
            out.push_back(m->x);
            out.insert(out.end(), m->marks.begin(), m->marks.end());
        }
        return out;
    };
    std::vector<float> a = run(), b = run();
    ASSERT_EQ(a.size(), b.size());
    // 300 frames are 5 s, room for 20 samples 0.25 s apart. Each mover adds its x as well, so more
    // than 95 values means about 19 samples each, with one spared for rounding at the end.
    ASSERT_GT(a.size(), 5u * 19u);
    // Compares bits rather than values, so even a difference in the last digit or in the sign of a
    // zero fails.
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
}

}  // namespace
}  // namespace eb::test
