// The frame phases call only the behaviours whose type has the hook, and
// follow every change of the set of behaviours between frames: added,
// removed, disabled, inherited hooks.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/engine/core/test_engine.h"

namespace eb::test {
namespace {

using Journal = std::vector<std::string>;

struct Ticks : Behaviour {
    Journal* journal = nullptr;
    std::string label;
    void FixedUpdate() override { journal->push_back(label + ":Fixed"); }
    void LateUpdate() override { journal->push_back(label + ":Late"); }
};

// Takes its hooks from Ticks.
struct InheritsTicks : Ticks {};

// Only an Update; adds a Ticks behaviour to its object once asked to.
struct Spawner : Behaviour {
    Journal* journal = nullptr;
    bool spawn = false;
    void Update() override {
        journal->push_back("spawner:Update");
        if (!spawn) return;
        spawn = false;
        auto& t = gameObject().addComponent<Ticks>();
        t.journal = journal;
        t.label = "late";
    }
};

int count(const Journal& j, const std::string& entry) { return int(std::count(j.begin(), j.end(), entry)); }

TEST(PhaseLists, FollowAddedRemovedDisabledAndInheritedHooks) {
    Journal j;
    TestEngine t;
    GameObject& o = t.engine.createObject("O");
    auto& a = o.addComponent<Ticks>();
    a.journal = &j;
    a.label = "a";
    auto& spawner = o.addComponent<Spawner>();
    spawner.journal = &j;
    auto& b = o.addComponent<InheritsTicks>();
    b.journal = &j;
    b.label = "b";

    t.step();   // four fixed steps, one LateUpdate
    EXPECT_EQ(count(j, "a:Fixed"), 4);
    EXPECT_EQ(count(j, "b:Fixed"), 4) << "an inherited hook runs";
    EXPECT_EQ(count(j, "b:Late"), 1);
    EXPECT_EQ(count(j, "spawner:Update"), 1);

    // Added during Update: not in this frame's later phases before its Start,
    // then in every phase from the next frame on.
    j.clear();
    spawner.spawn = true;
    t.step();
    EXPECT_EQ(count(j, "late:Late"), 0);
    j.clear();
    t.step();
    EXPECT_EQ(count(j, "late:Fixed"), 4);
    EXPECT_EQ(count(j, "late:Late"), 1);
    EXPECT_EQ(j.front(), "a:Fixed") << "add order holds";

    // Disabled: skipped; enabled again with no other change: runs again.
    a.setEnabled(false);
    j.clear();
    t.step();
    EXPECT_EQ(count(j, "a:Fixed"), 0);
    EXPECT_EQ(count(j, "b:Fixed"), 4);
    a.setEnabled(true);
    j.clear();
    t.step();
    EXPECT_EQ(count(j, "a:Fixed"), 4);

    // Removed: gone from every phase; the others carry on.
    o.removeComponent(b);
    t.step();   // the removal happens at the end of this frame
    j.clear();
    t.step();
    EXPECT_EQ(count(j, "b:Fixed"), 0);
    EXPECT_EQ(count(j, "b:Late"), 0);
    EXPECT_EQ(count(j, "a:Fixed"), 4);
    EXPECT_EQ(count(j, "late:Fixed"), 4);
}

}  // namespace
}  // namespace eb::test
