#include "engine/ui/demo_overlay.h"

#include "engine/ui/sdl_event_pump.h"
#include "platform/ui_builder.h"

namespace eb::ui {
namespace {

const Color kPanel{0.08f, 0.13f, 0.22f, 0.86f};
const Color kGreen = Color::rgb(43, 182, 115);
const Color kSlate = Color::rgb(42, 58, 85);
const Color kMuted = Color::rgb(143, 163, 191);

class DemoOverlayKeys : public Behaviour {
public:
    DemoActions actions;
    UIText* status = nullptr;
    void Update() override {
        if (keyPressedThisFrame(' ') && actions.shoot) actions.shoot();
        if (keyPressedThisFrame('r') && actions.rack) actions.rack();
        if (status && actions.status) status->text = actions.status();
    }
};

UIButton& button(Engine& e, GameObject& parent, const std::string& name, const std::string& caption, Color c,
                 Vec2 pos, std::function<void()> onClick) {
    GameObject& o = node(e, name, parent, {0.5f, 0}, {0.5f, 0}, pos, {240, 64});
    auto& img = o.addComponent<UIImage>();
    img.color = c;
    img.cornerRadius = 18;
    GameObject& lip = e.createObject("Lip", &o.transform());
    auto& lrt = lip.addComponent<RectTransform>();
    lrt.anchorMin = {0, 0};
    lrt.anchorMax = {1, 0};
    lrt.pivot = {0.5f, 0};
    lrt.sizeDelta = {0, 6};
    auto& limg = lip.addComponent<UIImage>();
    limg.color = Color{0, 0, 0, 0.18f};
    limg.cornerRadius = 3;
    limg.raycastTarget = false;
    label(e, o, "Text", caption, 24, Color{1, 1, 1, 1}, TextAlign::Center, true);
    auto& b = o.addComponent<UIButton>();
    if (onClick) b.addListener(std::move(onClick));
    return b;
}

}  // namespace

DemoOverlay buildDemoOverlay(Engine& e, DemoActions actions) {
    DemoOverlay d;
    GameObject& root = e.createObject("DemoCanvas");
    d.canvas = &root.addComponent<Canvas>();

    GameObject& panel = node(e, "TitlePanel", root, {0, 1}, {0, 1}, {24, -20}, {330, 86});
    auto& pimg = panel.addComponent<UIImage>();
    pimg.color = kPanel;
    pimg.cornerRadius = 18;
    GameObject& title = node(e, "Title", panel, {0, 1}, {0, 1}, {22, -10}, {300, 40});
    label(e, title, "Text", "EIGHT BALL", 30, Color{1, 1, 1, 1}, TextAlign::Left, true);
    GameObject& sub = node(e, "Subtitle", panel, {0, 0}, {0, 0}, {22, 10}, {300, 28});
    label(e, sub, "Text", "Engine demo table", 18, kMuted, TextAlign::Left, false);

    GameObject& statusPanel = node(e, "StatusPanel", root, {1, 1}, {1, 1}, {-24, -20}, {300, 56});
    auto& simg = statusPanel.addComponent<UIImage>();
    simg.color = kPanel;
    simg.cornerRadius = 28;
    GameObject& status = node(e, "Status", statusPanel, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {260, 40});
    d.status = &label(e, status, "Text", "", 20, Color::rgb(245, 210, 122), TextAlign::Center, true);

    d.shoot = &button(e, root, "ShootButton", "SHOOT  \xC2\xB7  Space", kGreen, {-134, 22}, actions.shoot);
    d.rack = &button(e, root, "RackButton", "RE-RACK  \xC2\xB7  R", kSlate, {134, 22}, actions.rack);

    auto& keys = root.addComponent<DemoOverlayKeys>();
    keys.actions = std::move(actions);
    keys.status = d.status;
    return d;
}

}  // namespace eb::ui
