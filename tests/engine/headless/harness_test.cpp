/*
 * Exercises the headless harness that other tests rely on: stepping in simulated time, scene
 * loading and lookups, settings and the data folder, pause delivery, repeatable physics and screen
 * to world mapping. The tests drive frames through the harness and read the results either from it
 * or from the static Time, Application and Settings interfaces. The physics and camera tests are
 * built only when those parts of the engine are.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "engine/headless/harness.h"

namespace eb::headless {
namespace {

TEST(Harness, StepsAtItsFixedRate) {
    HarnessOptions o;
    o.fps = 30;
    Harness h(o);
    h.step(30);
    EXPECT_NEAR(Time::time(), 1.0, 1e-5);
    EXPECT_EQ(Time::frameCount(), 30u);
    // The fixed steps run at 240 per second whatever the frame rate, so each of the 30 frames
    // holds 8.
    EXPECT_EQ(Time::fixedStepCount(), 240u);
    // Half a second at 30 fps is 15 frames, which brings the count from 30 to 45.
    h.stepSeconds(0.5f);
    EXPECT_EQ(Time::frameCount(), 45u);
    int frames = 0;
    // The condition counts its own calls and holds at the fifth; in the next line it never holds,
    // so the limit of 3 ends the run and the result is false.
    EXPECT_TRUE(h.stepUntil([&] { return ++frames == 5; }));
    EXPECT_FALSE(h.stepUntil([] { return false; }, 3));
}

TEST(Harness, ScenesLookupsAndAMissingObject) {
    Harness h;
    // The scene is a function stored under a name, and loading that name runs it; a name that was
    // not registered gives false and an error that contains it.
    h.registerScene("S", [](Engine& e) {
        GameObject& t = e.createObject("Table");
        e.createObject("Pocket", &t.transform()).transform().setLocalPosition({1, 2, 0});
        e.createObject("Ball1").setTag("Ball1");
    });
    EXPECT_FALSE(h.loadScene("Missing"));
    EXPECT_TRUE(h.logs().contains("Missing", LogLevel::Error));
    ASSERT_TRUE(h.loadScene("S"));
    // The pocket's world position equals its local one because the table was left at the origin.
    // The path names parent and child.
    EXPECT_EQ(h.position("Table/Pocket"), (Vec3{1, 2, 0}));
    EXPECT_EQ(h.withTag("Ball1").size(), 1u);
    EXPECT_THROW(h.get("Nothing"), std::runtime_error);
}

TEST(Harness, SettingsAndTheDataFolder) {
    // Kept outside the block so that the path can still be checked after the harness is gone.
    std::string dir;
    {
        Harness h;
        dir = h.dataDir();
        EXPECT_TRUE(std::filesystem::is_directory(dir));
        Settings::setInt("k", 1);
        // A changed setting is saved at the end of a frame, so the folder has a file in it when it
        // is removed.
        h.step();
        h.setAppSetting("server", "http://127.0.0.1:1");
        EXPECT_EQ(Application::setting("server"), "http://127.0.0.1:1");
        EXPECT_EQ(Application::setting("other", "def"), "def");
        EXPECT_EQ(Application::dataPath(), dir);
        EXPECT_TRUE(Application::headless());
    }
    EXPECT_FALSE(std::filesystem::exists(dir));  // its own temporary folder goes with it
}

struct Pauser : Behaviour {
    std::vector<bool> calls;
    void OnApplicationPause(bool p) override { calls.push_back(p); }
};

TEST(Harness, PauseAndResumeReachTheBehaviours) {
    Harness h;
    auto& p = h.engine().createObject("P").addComponent<Pauser>();
    h.engine().setPaused(true);
    // Repeating the same state is not passed on, which is why the journal holds one true and not
    // two.
    h.engine().setPaused(true);
    EXPECT_TRUE(Application::isPaused());
    h.engine().setPaused(false);
    EXPECT_EQ(p.calls, (std::vector<bool>{true, false}));
}

#ifdef EB_HAS_PHYSICS
// Balls on a cushioned table, pushed at the start: the same run twice gives
// the same bits.
std::vector<float> runTable() {
    Harness h;
    h.registerScene("T", [](Engine& e) {
        // Each entry is a centre and a size. A cushion centred at 2.08 and 0.16 thick has its
        // inner face at 2, so the balls have x from -4 to 4 and y from -2 to 2 to move in.
        const Vec3 cushions[4][2] = {{{0, 2.08f, 0}, {8.3f, 0.16f, 0.4f}}, {{0, -2.08f, 0}, {8.3f, 0.16f, 0.4f}},
                                     {{4.08f, 0, 0}, {0.16f, 4, 0.4f}},  {{-4.08f, 0, 0}, {0.16f, 4, 0.4f}}};
        for (auto& c : cushions) {
            GameObject& o = e.createObject("bumper");
            o.transform().setPosition(c[0]);
            o.addComponent<BoxCollider>().setSize(c[1]);
        }
        for (int i = 0; i < 6; ++i) {
            GameObject& b = e.createObject("Ball" + std::to_string(i));
            // Neighbours start about 0.76 apart, (0.7, 0.3) or more, well over the ball diameter
            // of 0.32, so none overlap at the start.
            b.transform().setPosition({-2.0f + 0.7f * float(i), 0.3f * float(i % 3) - 0.3f, 0});
            b.addComponent<SphereCollider>().setRadius(0.16f);
            auto& rb = b.addComponent<Rigidbody>();
            rb.setMass(0.17f);
            rb.setOnCloth(true);
            rb.setConstraints(RigidbodyConstraints::FreezePositionZ);
            rb.setCollisionDetection(CollisionDetection::Continuous);
        }
    });
    h.loadScene("T");
    h.step();
    // Each ball gets its own velocity, from (3, -4) for the first to (8, 3.5) for the last.
    for (int i = 0; i < 6; ++i)
        h.component<Rigidbody>("Ball" + std::to_string(i))->setVelocity({3.0f + float(i), 1.5f * float(i) - 4, 0});
    h.step(240);
    std::vector<float> out;
    for (int i = 0; i < 6; ++i) {
        auto* rb = h.component<Rigidbody>("Ball" + std::to_string(i));
        // Nine floats for each ball, 54 in all, in a fixed order so that two runs can be compared
        // as one block.
        for (Vec3 v : {rb->position(), rb->velocity(), rb->angularVelocity()}) out.insert(out.end(), {v.x, v.y, v.z});
    }
    return out;
}

TEST(Harness, AHeadlessPhysicsRunIsBitIdentical) {
    std::vector<float> a = runTable(), b = runTable();
    ASSERT_EQ(a.size(), b.size());
    // Compares bytes rather than values, so even 0 against -0 would count as a difference. The
    // size check above keeps the read inside both vectors.
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
    // Something moved: the comparison is not of resting balls.
    EXPECT_NE(a[0], -2.0f);
}
#endif

#ifdef EB_HAS_RENDER
struct Clicked : Behaviour {
    Vec3 at{};
    int downs = 0;
    void OnPointerDown(const PointerEvent& e) override {
        ++downs;
        at = e.worldPosition;
    }
};

TEST(Harness, WorldPointsGoThroughTheMainCamera) {
    Harness h;
    GameObject& cam = h.engine().createObject("Main Camera");
    cam.setTag("MainCamera");
    cam.transform().setPosition({1, 0, -10});
    cam.addComponent<Camera>().orthographicSize = 3;
    Vec2 s = h.toScreen({2.5f, -1.0f, 0});
    // Going to the screen and back must return the same point on the z = 0 plane, although the
    // camera is off centre at x = 1.
    Vec3 back = h.toWorld(s);
    EXPECT_NEAR(back.x, 2.5f, 1e-4);
    EXPECT_NEAR(back.y, -1.0f, 1e-4);
    EXPECT_NEAR(h.toScreen({1, 0, 0}).x, 640, 1e-3);  // the camera's centre is the screen's
#ifdef EB_HAS_PHYSICS
    GameObject& ball = h.engine().createObject("Ball");
    ball.transform().setPosition({2.5f, -1.0f, 0});
    ball.addComponent<SphereCollider>().setRadius(0.2f);
    auto& c = ball.addComponent<Clicked>();
    h.step();
    // The press is 0.05 from the ball's centre, inside its radius of 0.2, and the event has to
    // carry the pressed point and not the centre.
    h.pressAt({2.55f, -1.0f, 0});
    EXPECT_EQ(c.downs, 1);
    EXPECT_NEAR(c.at.x, 2.55f, 1e-3);
    h.releaseAt({2.55f, -1.0f, 0});
    // The origin is about 2.7 from the ball, so this tap misses and the count stays at 1.
    h.tapAt({0, 0, 0});
    EXPECT_EQ(c.downs, 1);
#endif
}
#endif

}  // namespace
}  // namespace eb::headless
