/*
 * Checks the transform hierarchy against poses worked out by hand: world and local conversion,
 * reparenting, change versions and sibling order. Each test builds a small parent and child tree
 * in its own engine, changes one side and reads the effect from the other. Results that pass
 * through rotations are compared within a tolerance, since they are not exact in floating point.
 */
#include "tests/engine/core/test_engine.h"

namespace eb::test {
namespace {

void expectNear(Vec3 a, Vec3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

TEST(Transform, WorldPoseThroughParents) {
    TestEngine t;
    GameObject& p = t.engine.createObject("P");
    p.transform().setPosition({1, 2, 0});
    p.transform().setEulerAngles({0, 0, 90});
    p.transform().setLocalScale({2, 2, 2});
    GameObject& c = t.engine.createObject("C", &p.transform());
    c.transform().setLocalPosition({1, 0, 0});
    struct Case {
        const char* what;
        Vec3 got, want;
    };
    // The child's local (1, 0, 0) is scaled by 2 to (2, 0, 0), turned 90 degrees to (0, 2, 0) and
    // moved by (1, 2, 0), giving (1, 4, 0). The point (0.5, 0, 0) takes the same path to an offset
    // of (0, 1, 0) from there.
    const Case cases[] = {
        {"child world position", c.transform().position(), {1, 4, 0}},
        {"child right axis", c.transform().right(), {0, 1, 0}},
        {"point through child", c.transform().transformPoint({0.5f, 0, 0}), {1, 5, 0}},
        {"inverse of a world point", c.transform().inverseTransformPoint({1, 5, 0}), {0.5f, 0, 0}},
        {"lossy scale", c.transform().lossyScale(), {2, 2, 2}},
    };
    for (const Case& k : cases) expectNear(k.got, k.want, k.what);

    // The parent is undone in reverse: (3, 2, 0) less (1, 2, 0) is (2, 0, 0), turned back 90
    // degrees it is (0, -2, 0), and halved (0, -1, 0).
    c.transform().setPosition({3, 2, 0});
    expectNear(c.transform().localPosition(), {0, -1, 0}, "setPosition gives the local position");
    c.transform().setRotation(Quat::identity());
    // Cancelling the parent's 90 degrees takes a local turn of -90, which is reported as 270.
    EXPECT_NEAR(c.transform().localEulerAngles().z, 270, 1e-3);
}

TEST(Transform, ReparentingKeepsTheWorldPoseOrTheLocalOne) {
    TestEngine t;
    GameObject& a = t.engine.createObject("A");
    a.transform().setPosition({5, 0, 0});
    GameObject& c = t.engine.createObject("C");
    c.transform().setPosition({1, 1, 0});
    c.transform().setParent(&a.transform(), true);
    expectNear(c.transform().position(), {1, 1, 0}, "world stays");
    expectNear(c.transform().localPosition(), {-4, 1, 0}, "local adapts");
    // With false the local (-4, 1, 0) is kept, so without a parent the object jumps there in world
    // space.
    c.transform().setParent(nullptr, false);
    expectNear(c.transform().position(), {-4, 1, 0}, "local stays");
}

TEST(Transform, VersionChangesWithAnyAncestorAndCyclesAreRefused) {
    headless::LogCapture logs;
    TestEngine t;
    GameObject& a = t.engine.createObject("A");
    GameObject& b = t.engine.createObject("B", &a.transform());
    auto v = b.transform().version();
    // Only the parent moves, so the child's version has to take in its ancestors for a cached
    // world pose to be seen as stale.
    a.transform().translate({1, 0, 0});
    EXPECT_GT(b.transform().version(), v);
    // B is already a child of A, so this would close a loop; the call leaves A without a parent
    // and logs an error.
    a.transform().setParent(&b.transform());
    EXPECT_EQ(a.transform().parent(), nullptr);
    EXPECT_TRUE(logs.contains("descendant", headless::LogLevel::Error));
}

TEST(Transform, SiblingOrder) {
    TestEngine t;
    GameObject& p = t.engine.createObject("P");
    GameObject& x = t.engine.createObject("X", &p.transform());
    GameObject& y = t.engine.createObject("Y", &p.transform());
    EXPECT_EQ(x.transform().siblingIndex(), 0);
    // The order goes from X, Y to Y, X, so the first child is now Y.
    x.transform().setAsLastSibling();
    EXPECT_EQ(x.transform().siblingIndex(), 1);
    EXPECT_EQ(&p.transform().child(0), &y.transform());
}

}  // namespace
}  // namespace eb::test
