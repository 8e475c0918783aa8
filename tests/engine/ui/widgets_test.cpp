// Buttons, toggles and toggle groups, pointer routing across canvases, and
// anchoring at several window shapes.
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"
#include "ui_fixture.h"

namespace eb::uitest {
namespace {

struct PointerLog : Behaviour {
    std::vector<std::string>* log = nullptr;
    void OnPointerDown(const PointerEvent&) override { log->push_back(gameObject().name() + ":down"); }
    void OnPointerUp(const PointerEvent&) override { log->push_back(gameObject().name() + ":up"); }
};

using WidgetTest = UiFixture;

TEST_F(WidgetTest, ButtonClicksWhenReleasedInside) {
    Canvas& c = canvas("Canvas");
    RectTransform& rt = centred("Play", c.gameObject(), {0, 0}, {200, 80});
    rt.gameObject().addComponent<UIImage>();
    auto& b = rt.gameObject().addComponent<UIButton>();
    int clicks = 0;
    b.addListener([&] { ++clicks; });
    frame();
    Vec2 p = centreOf(rt);

    press(p);
    EXPECT_TRUE(b.pressed());
    release(p);
    EXPECT_FALSE(b.pressed());
    EXPECT_EQ(clicks, 1);

    press(p);
    drag({5, 5});
    release({5, 5});                    // released outside: no click
    EXPECT_EQ(clicks, 1);

    b.interactable = false;
    tap(p);
    b.click();
    EXPECT_EQ(clicks, 1);
    b.interactable = true;
    b.click();
    EXPECT_EQ(clicks, 2);
}

TEST_F(WidgetTest, ThrowingListenerDoesNotStopTheOthers) {
    Canvas& c = canvas("Canvas");
    auto& b = centred("B", c.gameObject(), {0, 0}, {100, 100}).gameObject().addComponent<UIButton>();
    int after = 0;
    b.addListener([] { throw std::runtime_error("boom"); });
    b.addListener([&] { ++after; });
    b.click();
    EXPECT_EQ(after, 1);
}

TEST_F(WidgetTest, ToggleGroupKeepsOneOn) {
    Canvas& c = canvas("Canvas");
    auto& group = c.gameObject().addComponent<UIToggleGroup>();
    std::vector<UIToggle*> toggles;
    std::vector<Vec2> centres;
    std::vector<int> changes(3, 0);
    for (int i = 0; i < 3; ++i) {
        RectTransform& rt = centred("T" + std::to_string(i), c.gameObject(), {-200.0f + 200.0f * float(i), 0}, {100, 60});
        rt.gameObject().addComponent<UIImage>();
        auto& t = rt.gameObject().addComponent<UIToggle>();
        t.group = &group;
        t.checkmark = &element("Check", rt.gameObject(), {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {}).gameObject();
        t.onValueChanged.push_back([&changes, i](bool) { ++changes[std::size_t(i)]; });
        toggles.push_back(&t);
        centres.push_back(centreOf(rt));
    }
    toggles[0]->setIsOn(true);
    frame();
    auto onStates = [&] { return std::vector<bool>{toggles[0]->isOn(), toggles[1]->isOn(), toggles[2]->isOn()}; };

    tap(centres[2]);
    EXPECT_EQ(onStates(), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(toggles[2]->checkmark->activeSelf());
    EXPECT_FALSE(toggles[0]->checkmark->activeSelf());
    tap(centres[2]);                               // the one that is on stays on
    EXPECT_EQ(onStates(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(changes, (std::vector<int>{2, 0, 1}));

    group.allowSwitchOff = true;
    tap(centres[2]);
    EXPECT_EQ(onStates(), (std::vector<bool>{false, false, false}));

    toggles[1]->interactable = false;
    tap(centres[1]);
    EXPECT_FALSE(toggles[1]->isOn());
}

TEST_F(WidgetTest, TopCanvasGetsThePointerFirst) {
    std::vector<std::string> log;
    Canvas& low = canvas("Low", 0);
    Canvas& high = canvas("High", 5);
    RectTransform& a = centred("LowButton", low.gameObject(), {0, 0}, {300, 300});
    a.gameObject().addComponent<UIImage>();
    a.gameObject().addComponent<PointerLog>().log = &log;
    RectTransform& b = centred("HighButton", high.gameObject(), {100, 0}, {300, 300});
    b.gameObject().addComponent<UIImage>();
    b.gameObject().addComponent<PointerLog>().log = &log;
    // A text child does not take the pointer: the press goes to its button.
    centred("Label", b.gameObject(), {0, 0}, {300, 300}).gameObject().addComponent<UIText>();
    frame();
    Vec2 mid = centreOf(a);
    tap({mid.x + 50, mid.y});                       // where both overlap
    tap({mid.x - 140, mid.y});                      // only the low one
    EXPECT_EQ(log, (std::vector<std::string>{"HighButton:down", "HighButton:up", "LowButton:down", "LowButton:up"}));

    // Same sort order: the canvas created later is on top.
    high.sortOrder = 0;
    log.clear();
    tap({mid.x + 50, mid.y});
    EXPECT_EQ(log.front(), "HighButton:down");
}

TEST_F(WidgetTest, ModalLayerBlocksEverythingBelow) {
    std::vector<std::string> log;
    Canvas& menu = canvas("Menu", 0);
    RectTransform& a = centred("MenuButton", menu.gameObject(), {0, 0}, {300, 300});
    a.gameObject().addComponent<UIImage>();
    a.gameObject().addComponent<PointerLog>().log = &log;
    Canvas& dialog = canvas("Dialog", 10);
    dialog.modal = true;
    RectTransform& ok = centred("Ok", dialog.gameObject(), {0, -250}, {160, 60});
    ok.gameObject().addComponent<UIImage>();
    ok.gameObject().addComponent<PointerLog>().log = &log;
    frame();
    auto* ui = engine->system<ui::UISystem>();
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->uiHit(centreOf(a)), &dialog.gameObject());    // blocked
    EXPECT_EQ(ui->uiHit(centreOf(ok)), &ok.gameObject());
    tap(centreOf(a));
    tap(centreOf(ok));
    EXPECT_EQ(log, (std::vector<std::string>{"Ok:down", "Ok:up"}));
    dialog.gameObject().setActive(false);
    tap(centreOf(a));
    EXPECT_EQ(log.back(), "MenuButton:up");
}

TEST_F(WidgetTest, InvisibleAndNonTargetElementsLetThePointerThrough) {
    Canvas& c = canvas("Canvas");
    RectTransform& a = centred("A", c.gameObject(), {0, 0}, {300, 300});
    auto& img = a.gameObject().addComponent<UIImage>();
    auto* ui = engine->system<ui::UISystem>();
    frame();
    EXPECT_EQ(ui->uiHit(centreOf(a)), &a.gameObject());
    img.raycastTarget = false;
    EXPECT_EQ(ui->uiHit(centreOf(a)), nullptr);
    img.raycastTarget = true;
    a.gameObject().setActive(false);
    EXPECT_EQ(ui->uiHit(centreOf(a)), nullptr);
}

TEST_F(WidgetTest, AnchorsHoldAtEveryWindowShape) {
    struct Shape { int w, h; };
    const Shape shapes[] = {{1280, 720}, {720, 1280}, {2400, 1080}};
    for (const auto& s : shapes) {
        start(s.w, s.h);
        Canvas& c = canvas("Canvas");
        // A close button 20 units in from the top-right corner, a bar along the bottom, a centred dialog.
        RectTransform& close = element("Close", c.gameObject(), {1, 1}, {1, 1}, {1, 1}, {-20, -20}, {80, 80});
        RectTransform& bar = element("Bar", c.gameObject(), {0, 0}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 100});
        RectTransform& dialog = centred("Dialog", c.gameObject(), {0, 0}, {600, 400});
        frame();
        float k = c.scaleFactor();
        EXPECT_NEAR(k, ui::canvasScale({float(s.w), float(s.h)}, {1280, 720}, 0.5f), 1e-5f);
        auto r = close.screenRect();
        EXPECT_NEAR(r.x + r.w, float(s.w) - 20 * k, 0.01f) << s.w << "x" << s.h;
        EXPECT_NEAR(r.y + r.h, float(s.h) - 20 * k, 0.01f);
        EXPECT_NEAR(r.w, 80 * k, 0.01f);
        auto b = bar.screenRect();
        EXPECT_NEAR(b.x, 0, 0.01f);
        EXPECT_NEAR(b.w, float(s.w), 0.01f);
        EXPECT_NEAR(b.h, 100 * k, 0.01f);
        auto d = dialog.screenRect();
        EXPECT_NEAR(d.x + d.w / 2, float(s.w) / 2, 0.01f);
        EXPECT_NEAR(d.y + d.h / 2, float(s.h) / 2, 0.01f);
    }
}

TEST_F(WidgetTest, ScaleAndOffsetMoveTheElementAboutItsPivot) {
    Canvas& c = canvas("Canvas");
    RectTransform& panel = centred("Panel", c.gameObject(), {0, 0}, {200, 100});
    RectTransform& child = element("Child", panel.gameObject(), {0, 0}, {0, 0}, {0, 0}, {10, 10}, {50, 20});
    panel.transform().setLocalScale({2, 0.5f, 1});
    child.transform().setLocalPosition({5, 0, 0});
    auto p = panel.screenRect();
    EXPECT_NEAR(p.w, 400, 1e-3f);
    EXPECT_NEAR(p.h, 50, 1e-3f);
    EXPECT_NEAR(p.x + p.w / 2, 640, 1e-3f);
    auto r = child.screenRect();
    EXPECT_NEAR(r.x, p.x + 15 * 2, 1e-3f);
    EXPECT_NEAR(r.y, p.y + 10 * 0.5f, 1e-3f);
    EXPECT_NEAR(r.w, 100, 1e-3f);
}

}  // namespace
}  // namespace eb::uitest

namespace eb::uitest {
namespace {

// A collider world in which `ball` covers the whole screen.
struct EverywhereCollider : EngineSystem, PointerRaycaster {
    GameObject* ball = nullptr;
    bool pointerRaycast(Vec3 origin, Vec3, float, RaycastHit& hit) override {
        hit.point = {origin.x, origin.y, 0};
        return true;
    }
    GameObject* pointerTarget(const RaycastHit&) override { return ball; }
};

TEST_F(WidgetTest, UiComesBeforeTheCollidersBelowIt) {
    core::setScreenRay(*engine, [](Vec2 s) -> std::optional<core::ScreenRay> {
        return core::ScreenRay{{s.x, s.y, -10}, {0, 0, 1}, {s.x, s.y, 0}};
    });
    std::vector<std::string> log;
    GameObject& ball = engine->createObject("Ball");
    ball.addComponent<PointerLog>().log = &log;
    auto world = std::make_unique<EverywhereCollider>();
    world->ball = &ball;
    engine->addSystem(std::move(world));
    Canvas& c = canvas("Canvas");
    RectTransform& b = centred("Button", c.gameObject(), {0, 0}, {200, 100});
    b.gameObject().addComponent<UIImage>();
    b.gameObject().addComponent<PointerLog>().log = &log;
    RectTransform& label = centred("Label", c.gameObject(), {0, 200}, {200, 100});
    label.gameObject().addComponent<UIText>().text = "not a target";
    frame();
    tap(centreOf(b));
    tap(centreOf(label));       // text lets the pointer through to the table
    tap({10, 10});
    EXPECT_EQ(log, (std::vector<std::string>{"Button:down", "Button:up", "Ball:down", "Ball:up", "Ball:down", "Ball:up"}));
}

}  // namespace
}  // namespace eb::uitest
