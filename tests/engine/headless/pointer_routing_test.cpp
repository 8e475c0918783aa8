/*
 * Checks how pointer, text and key input gets from the harness to behaviours and to the per-frame
 * input state. The fixture replaces the UI and the collider world with two small fakes whose hit
 * areas are known, and maps screen pixels straight to world units. A press picks the target, the
 * UI being asked before the colliders, and later drags and the release go to that same target
 * wherever the pointer is. The tests read the outcome from logging behaviours on the two targets.
 */
#include <gtest/gtest.h>

#include "engine/headless/harness.h"

namespace eb::headless {
namespace {

// Records what its object receives.
struct PointerLog : Behaviour {
    // Grows in step with events, so the same index in both lists describes the same call.
    std::vector<std::string> got;
    std::vector<PointerEvent> events;
    void OnPointerDown(const PointerEvent& e) override { got.push_back("down"), events.push_back(e); }
    void OnPointerDrag(const PointerEvent& e) override { got.push_back("drag"), events.push_back(e); }
    void OnPointerUp(const PointerEvent& e) override { got.push_back("up"), events.push_back(e); }
};

// A UI layer: the rectangle x < 100 belongs to `button`.
struct FakeUI : EngineSystem, PointerRouter {
    GameObject* button = nullptr;
    GameObject* uiHit(Vec2 s) override { return s.x < 100 ? button : nullptr; }
};

// A collider world: `ball` is a disc of radius 20 around (300, 300).
struct FakeColliders : EngineSystem, PointerRaycaster {
    GameObject* ball = nullptr;
    // Follows the ray to the plane z = 0: from z = -10 along (0, 0, 1) the factor is 10, which
    // gives (x, y, 0). Rays that do not head towards positive z are turned away first, which also
    // keeps the division from a zero. On a miss the hit is left untouched.
    bool pointerRaycast(Vec3 origin, Vec3 dir, float, RaycastHit& hit) override {
        if (dir.z <= 0) return false;
        Vec3 p = origin + dir * (-origin.z / dir.z);
        if (Vec3::distance(p, {300, 300, 0}) > 20) return false;
        hit.point = p;
        return true;
    }
    GameObject* pointerTarget(const RaycastHit&) override { return ball; }
};

struct Routing : ::testing::Test {
    // The engine's own physics and UI are off, so the fakes added in SetUp are what answers the
    // pointer.
    Harness h{[] {
        HarnessOptions o;
        o.physics = false;
        o.ui = false;
        return o;
    }()};
    // Both point at components the engine owns, so they are valid only as long as their objects
    // live.
    PointerLog* button = nullptr;
    PointerLog* ball = nullptr;
    void SetUp() override {
        // Screen pixels are world units here: the test needs no camera.
        core::setScreenRay(h.engine(), [](Vec2 s) -> std::optional<core::ScreenRay> {
            // The ray starts at z = -10 and looks along positive z; the last value is the same
            // pixel on the z = 0 plane.
            return core::ScreenRay{{s.x, s.y, -10}, {0, 0, 1}, {s.x, s.y, 0}};
        });
        GameObject& b = h.engine().createObject("Button");
        button = &b.addComponent<PointerLog>();
        GameObject& ballObj = h.engine().createObject("Ball");
        ball = &ballObj.addComponent<PointerLog>();
        auto ui = std::make_unique<FakeUI>();
        // Set before the move below, after which the local pointer is empty.
        ui->button = &b;
        auto world = std::make_unique<FakeColliders>();
        world->ball = &ballObj;
        h.engine().addSystem(std::move(ui));
        h.engine().addSystem(std::move(world));
        h.step();
    }
};

TEST_F(Routing, PressesGoToTheUIFirstThenToTheColliderAndStayWithTheirTarget) {
    struct Case {
        const char* what;
        Vec2 press, dragTo, release;
        std::vector<std::string> button, ball;
    };
    // The second press is about 7 units from the ball's centre, inside the radius of 20, and the
    // ball keeps the drag and the release although both happen over the button. The third press
    // finds no target, so nothing is reported even when the pointer then crosses the ball and ends
    // over the button.
    const std::vector<Case> cases = {
        {"UI press, released over the ball", {50, 300}, {300, 300}, {300, 300}, {"down", "drag", "up"}, {}},
        {"ball press, dragged over the UI", {305, 295}, {50, 300}, {50, 300}, {}, {"down", "drag", "up"}},
        {"press on nothing", {600, 600}, {300, 300}, {50, 300}, {}, {}},
    };
    for (const Case& c : cases) {
        button->got.clear();
        ball->got.clear();
        h.pressScreen(c.press);
        h.dragScreen(c.dragTo);
        h.releaseScreen(c.release);
        EXPECT_EQ(button->got, c.button) << c.what;
        EXPECT_EQ(ball->got, c.ball) << c.what;
    }
}

TEST_F(Routing, EventsCarryScreenAndWorldPositionsAndDeltas) {
    h.pressScreen({300, 300});
    // Split into three moves, each a third of (30, -10), so five events arrive in all: one down,
    // three drags and one up.
    h.dragScreen({330, 290}, 3);
    h.releaseScreen({330, 290});
    ASSERT_EQ(ball->events.size(), 5u);
    EXPECT_EQ(ball->events[0].screenPosition, (Vec2{300, 300}));
    EXPECT_EQ(ball->events[0].worldPosition, (Vec3{300, 300, 0}));
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(ball->events[std::size_t(i)].delta.x, 10, 1e-3);
        EXPECT_NEAR(ball->events[std::size_t(i)].delta.y, -10.0f / 3, 1e-3);
    }
    // The release lies about 32 units from the centre, outside the disc, yet the event still
    // carries its world position.
    EXPECT_EQ(ball->events[4].worldPosition, (Vec3{330, 290, 0}));
}

struct InputWatcher : Behaviour {
    std::vector<std::string> seen;
    // Writes one string per frame, and an empty one stands for a frame without input.
    void Update() override {
        std::string s;
        if (Input::pointerDown()) s += "D";
        if (Input::pointerHeld()) s += "H";
        if (Input::pointerUp()) s += "U";
        if (Input::backPressed()) s += "B";
        if (Input::overUI()) s += "O";
        seen.push_back(s);
    }
};

TEST_F(Routing, InputStateLastsOneFrame) {
    auto& w = h.engine().createObject("Watcher").addComponent<InputWatcher>();
    h.step();
    h.pressScreen({50, 50});     // over the UI
    h.step();
    h.releaseScreen({500, 50});
    h.back();
    h.step();
    // One entry for each call above, since press, release and back each run a frame just as step
    // does. Down, up and back show in a single frame, while held and over UI last until the
    // pointer is released away from the button.
    EXPECT_EQ(w.seen, (std::vector<std::string>{"", "DHO", "HO", "U", "B", ""}));
    // The pointer is up by now, but its position and movement are still followed.
    h.dragScreen({500, 80});
    EXPECT_NEAR(Input::pointerAxes().y, 3.0f, 1e-4);  // 30 pixels times 0.1
    EXPECT_EQ(Input::pointerPosition(), (Vec2{500, 80}));
}

TEST_F(Routing, ATargetDestroyedWhileHeldGetsNoMoreEvents) {
    h.pressScreen({300, 300});
    destroy(ball->gameObject());
    // Lets the destruction take effect. From here on the ball pointer must not be read, so the
    // checks use a lookup by name and the button's log.
    h.step();
    h.dragScreen({310, 300});
    h.releaseScreen({310, 300});
    EXPECT_EQ(h.find("Ball"), nullptr);
    EXPECT_EQ(button->got.size(), 0u);
}

TEST_F(Routing, TextAndKeysReachTheFrameState) {
    struct Reader : Behaviour {
        std::string text;
        int keys = 0;
        void Update() override {
            // Appends each piece, so the result does not depend on how many pieces the text
            // arrives in.
            for (const auto& t : input::frameText(engine())) text += t;
            keys += int(input::frameKeys(engine()).size());
        }
    };
    auto& r = h.engine().createObject("Reader").addComponent<Reader>();
    h.step();
    h.type("Grüße");
    h.key(input::Key::Backspace);
    h.step();
    EXPECT_EQ(r.text, "Grüße");
    // An exact count also rules out a repeat: a key still present in a second frame would give 2.
    EXPECT_EQ(r.keys, 1);
}

}  // namespace
}  // namespace eb::headless
