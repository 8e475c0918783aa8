/*
 * Pins down when the engine calls the hooks of a behaviour, from Awake through the update hooks to
 * OnDestroy, and what creating, activating, disabling and destroying do to that order. Recorders
 * write "label:Hook" entries into a shared Journal, and the tests compare the list or count in it.
 * Work done by a direct call, such as setActive or setEnabled, is checked before the next t.step,
 * while deferred work is checked after it. Clearing the journal between phases keeps earlier
 * entries out of the comparison.
 */
#include <algorithm>

#include "tests/engine/core/test_engine.h"

namespace eb::test {
namespace {

using Journal = std::vector<std::string>;

// The journal is attached after addComponent. On an active object outside a builder Awake has
// already run by then and is missing from the journal; inside a builder or prefab, or on an
// inactive object, it comes later and is recorded.
Recorder& addRecorder(GameObject& o, Journal& j, std::string label) {
    auto& r = o.addComponent<Recorder>();
    r.journal = &j;
    r.label = std::move(label);
    return r;
}

TEST(Lifecycle, SceneBuildThenFirstFrameRunInTheDocumentedOrder) {
    Journal j;  // outlives the engine, whose end runs OnDestroy
    TestEngine t;
    core::registerScene(t.engine, "S", [&](Engine& e) {
        GameObject& a = e.createObject("A");
        addRecorder(a, j, "A");
        GameObject& b = e.createObject("B", &a.transform());
        addRecorder(b, j, "B");
        j.push_back("built");
    });
    ASSERT_TRUE(core::loadSceneNow(t.engine, "S"));
    // "built" comes first: the builder runs to its end before any Awake. Then each object gets
    // Awake and OnEnable together, the parent before its child.
    EXPECT_EQ(j, (Journal{"built", "A:Awake", "A:OnEnable", "B:Awake", "B:OnEnable"}));
    j.clear();
    t.step();  // 1/60 s = four fixed steps of 1/240 s
    Journal expected{"A:Start", "B:Start"};
    // The fixed steps alternate, A then B in each, rather than running all of A's first.
    for (int i = 0; i < 4; ++i) expected.insert(expected.end(), {"A:FixedUpdate", "B:FixedUpdate"});
    expected.insert(expected.end(), {"A:Update", "B:Update", "A:LateUpdate", "B:LateUpdate"});
    EXPECT_EQ(j, expected);
}

struct ReadsField : Behaviour {
    int configured = 0;
    // Starts at -1 so that "Awake has not run" differs from "Awake saw the default 0".
    int seenInAwake = -1;
    void Awake() override { seenInAwake = configured; }
};

TEST(Lifecycle, AwakeWaitsForTheBuilderButNotForPlainAddComponent) {
    TestEngine t;
    ReadsField* built = nullptr;
    core::registerScene(t.engine, "S", [&](Engine& e) {
        built = &e.createObject("X").addComponent<ReadsField>();
        built->configured = 7;
    });
    core::loadSceneNow(t.engine, "S");
    EXPECT_EQ(built->seenInAwake, 7);

    auto& plain = t.engine.createObject("Y").addComponent<ReadsField>();
    EXPECT_EQ(plain.seenInAwake, 0);  // awake at once, outside any builder
}

TEST(Lifecycle, InactiveObjectWakesAndStartsOnlyWhenActivated) {
    Journal j;  // outlives the engine, whose end runs OnDestroy
    TestEngine t;
    GameObject& o = t.engine.createObject("O");
    o.setActive(false);
    addRecorder(o, j, "O");
    t.step(3);
    EXPECT_TRUE(j.empty());
    o.setActive(true);
    // Both hooks run inside setActive, without waiting for a frame; Start comes only with the next
    // one.
    EXPECT_EQ(j, (Journal{"O:Awake", "O:OnEnable"}));
    j.clear();
    t.step();
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j.front(), "O:Start");
    o.setActive(false);
    EXPECT_EQ(j.back(), "O:OnDisable");
    auto updates = std::count(j.begin(), j.end(), "O:Update");
    t.step(2);
    EXPECT_EQ(std::count(j.begin(), j.end(), "O:Update"), updates);
}

struct Spawner : Behaviour {
    Journal* j = nullptr;
    bool spawned = false;
    void Update() override {
        if (spawned) return;
        spawned = true;
        // A copy of the pointer for the lambda, which then does not depend on the Spawner.
        Journal* journal = j;
        // The reference return type is needed: left to deduction, the lambda would return a
        // GameObject by value.
        instantiate([journal](Engine& e) -> GameObject& {
            GameObject& o = e.createObject("Spawned");
            addRecorder(o, *journal, "S");
            return o;
        }, {}, Quat::identity());
    }
};

TEST(Lifecycle, ObjectCreatedInUpdateStartsNextFrameBeforeItsFirstUpdate) {
    Journal j;  // outlives the engine, whose end runs OnDestroy
    TestEngine t;
    t.engine.createObject("Spawner").addComponent<Spawner>().j = &j;
    t.step();
    // Awake and OnEnable ran inside instantiate. The list holds no Start, Update or LateUpdate, so
    // the new object takes no part in the rest of the frame that created it.
    EXPECT_EQ(j, (Journal{"S:Awake", "S:OnEnable"}));
    j.clear();
    t.step();
    ASSERT_GE(j.size(), 2u);
    EXPECT_EQ(j[0], "S:Start");
    EXPECT_EQ(j[1], "S:FixedUpdate");
    EXPECT_EQ(std::count(j.begin(), j.end(), "S:Update"), 1);
}

// Destroys its victim once and notes whether the object can still be used right after. The check
// expects a victim with exactly one child, and the pointer is cleared because it would dangle in
// the next frame.
struct DestroysInUpdate : Behaviour {
    GameObject* victim = nullptr;
    bool victimStillThere = false;
    void Update() override {
        if (!victim) return;
        destroy(*victim);
        victimStillThere = victim->transform().childCount() == 1;  // memory is still valid this frame
        victim = nullptr;
    }
};

TEST(Lifecycle, DestructionWaitsForTheEndOfTheFrameAndTakesTheChildren) {
    Journal j;  // outlives the engine, whose end runs OnDestroy
    TestEngine t;
    GameObject& parent = t.engine.createObject("P");
    addRecorder(parent, j, "P");
    GameObject& child = t.engine.createObject("C", &parent.transform());
    addRecorder(child, j, "C");
    auto& killer = t.engine.createObject("K").addComponent<DestroysInUpdate>();
    // Gets the Start calls out of the way, so that the next frame holds only the regular hooks and
    // the destruction.
    t.step();
    killer.victim = &parent;
    j.clear();
    t.step();
    EXPECT_TRUE(killer.victimStillThere);
    // The killer runs after P and C: their Update ran, their LateUpdate not.
    EXPECT_EQ(j, (Journal{"P:FixedUpdate", "C:FixedUpdate", "P:FixedUpdate", "C:FixedUpdate", "P:FixedUpdate",
                          "C:FixedUpdate", "P:FixedUpdate", "C:FixedUpdate", "P:Update", "C:Update", "P:OnDisable",
                          "P:OnDestroy", "C:OnDisable", "C:OnDestroy"}));
    EXPECT_EQ(t.engine.find("P", true), nullptr);
    EXPECT_EQ(t.engine.find("C", true), nullptr);
    // Only the killer is left; the child went with its parent without a destroy of its own.
    EXPECT_EQ(t.engine.allObjects().size(), 1u);
}

TEST(Lifecycle, DelayedDestroyHappensAfterItsTimeInScaledTime) {
    TestEngine t;
    GameObject& o = t.engine.createObject("Later");
    destroy(o, 0.5f);
    // 0.5 s is 30 frames, so the object must be there after 29 and gone after 31.
    t.step(29);
    EXPECT_NE(t.engine.find("Later"), nullptr);
    t.step(2);
    EXPECT_EQ(t.engine.find("Later"), nullptr);
}

TEST(Lifecycle, RemoveComponentIsDeferredAndRunsOnDestroy) {
    Journal j;  // outlives the engine, whose end runs OnDestroy
    TestEngine t;
    GameObject& o = t.engine.createObject("O");
    Recorder& r = addRecorder(o, j, "R");
    t.step();
    o.removeComponent(r);
    // The component can still be found until the end of the next frame's work.
    EXPECT_EQ(o.getComponent<Recorder>(), &r);
    j.clear();
    t.step();
    EXPECT_EQ(o.getComponent<Recorder>(), nullptr);
    ASSERT_GE(j.size(), 2u);
    // Only the last two entries are compared, so the other hooks of that frame may come before
    // them. The component is freed by now and r must not be used.
    EXPECT_EQ(j[j.size() - 2], "R:OnDisable");
    EXPECT_EQ(j.back(), "R:OnDestroy");
}

TEST(Lifecycle, DisabledBehaviourSkipsUpdatesUntilEnabled) {
    Journal j;  // outlives the engine, whose end runs OnDestroy
    TestEngine t;
    Recorder& r = addRecorder(t.engine.createObject("O"), j, "R");
    t.step();
    r.setEnabled(false);
    EXPECT_EQ(j.back(), "R:OnDisable");
    j.clear();
    t.step(2);
    EXPECT_TRUE(j.empty());
    r.setEnabled(true);
    // Enabling again runs OnEnable at once, and Awake is not repeated.
    EXPECT_EQ(j, (Journal{"R:OnEnable"}));
}

struct CountsFixed : Behaviour {
    int fixed = 0;
    float fixedDt = 0;
    void FixedUpdate() override {
        ++fixed;
        // Inside FixedUpdate deltaTime gives the fixed step, not the length of the frame.
        fixedDt = Time::deltaTime();
    }
};

TEST(Lifecycle, FixedStepsFollowTheAccumulatorWithACatchUpCap) {
    struct Case {
        std::vector<float> frames;
        int steps;
    };
    // Steps are 1/240 s. Two frames of 1/480 s make one step between them, so the remainder
    // carries over. A frame of 0.25 s would need 60 steps but gets 8; the 1/60 s frame after it
    // adds just its own 4, which makes 12.
    const Case cases[] = {
        {{1.0f / 60}, 4},
        {{1.0f / 240}, 1},
        {{1.0f / 480, 1.0f / 480}, 1},
        {{0.25f}, 8},                 // capped at maxCatchUpSteps
        {{0.25f, 1.0f / 60}, 12},     // the backlog is dropped, not replayed
    };
    for (const Case& c : cases) {
        TestEngine t;
        auto& counter = t.engine.createObject("C").addComponent<CountsFixed>();
        // This frame also runs fixed steps, so the counter is set back to 0 before the measured
        // frames.
        t.step();  // Start
        counter.fixed = 0;
        for (float dt : c.frames) t.engine.runFrame(dt);
        EXPECT_EQ(counter.fixed, c.steps) << c.frames.size() << " frames, first " << c.frames[0];
        EXPECT_FLOAT_EQ(counter.fixedDt, 1.0f / 240);
    }
}

TEST(Lifecycle, TransformsAndLookupsOfAHierarchy) {
    TestEngine t;
    GameObject& root = t.engine.createObject("Root");
    GameObject& mid = t.engine.createObject("Mid", &root.transform());
    GameObject& leaf = t.engine.createObject("Leaf", &mid.transform());
    leaf.setTag("Ball");
    EXPECT_EQ(t.engine.find("Root/Mid/Leaf"), &leaf);
    // A bare name is found at any depth, here a grandchild; a path with slashes starts below the
    // transform it is called on.
    EXPECT_EQ(root.transform().find("Leaf"), &leaf.transform());
    EXPECT_EQ(root.transform().find("Mid/Leaf"), &leaf.transform());
    EXPECT_EQ(t.engine.findWithTag("Ball"), &leaf);
    mid.setActive(false);
    // leaf was not switched off itself: an inactive parent is enough to hide it from find and from
    // the tag search. Passing true brings inactive objects back in.
    EXPECT_EQ(t.engine.find("Leaf"), nullptr);
    EXPECT_EQ(t.engine.find("Leaf", true), &leaf);
    EXPECT_TRUE(t.engine.findObjectsWithTag("Ball").empty());
}

}  // namespace
}  // namespace eb::test
