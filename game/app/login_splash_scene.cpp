#include "game/app/login_splash_scene.h"

#include <string>

#include "game/session/play_fab_manager.h"
#include "platform/engine.h"

namespace eb::game {

namespace {

// The splash line: the session's status, with a few dots while it waits.
class SplashStatus : public Behaviour {
public:
    UIText* text = nullptr;
    void Update() override {
        if (!text) return;
        const PlayFabManager* session = PlayFabManager::Instance;
        const std::string status = session ? session->status : std::string("Starting");
        const int dots = int(Time::unscaledTime() * 2) % 4;
        text->text = status + std::string(std::size_t(dots), '.');
    }
};

GameObject& node(Engine& e, const std::string& name, GameObject& parent, Vec2 anchor, Vec2 pos, Vec2 size) {
    GameObject& o = e.createObject(name, &parent.transform());
    auto& rt = o.addComponent<RectTransform>();
    rt.anchorMin = rt.anchorMax = anchor;
    rt.pivot = {0.5f, 0.5f};
    rt.anchoredPosition = pos;
    rt.sizeDelta = size;
    return o;
}

UIText& label(Engine& e, GameObject& parent, const std::string& s, float size, Color c, bool bold) {
    GameObject& o = e.createObject("Text", &parent.transform());
    o.addComponent<RectTransform>().stretch();
    auto& t = o.addComponent<UIText>();
    t.text = s;
    t.fontSize = size;
    t.color = c;
    t.bold = bold;
    return t;
}

}  // namespace

void buildLoginSplashScene(Engine& e) {
    GameObject& cam = e.createObject("Main Camera");
    cam.setTag("MainCamera");
    cam.transform().setPosition({0, 0, -10});
    cam.addComponent<Camera>().backgroundColor = Color::rgb(12, 18, 28);

    GameObject& root = e.createObject("SplashCanvas");
    root.addComponent<Canvas>();
    GameObject& title = node(e, "GameTitle", root, {0.5f, 0.5f}, {0, 60}, {900, 110});
    label(e, title, "EIGHT BALL", 84, Color::rgb(245, 206, 110), true);
    GameObject& line = node(e, "SessionStatus", root, {0.5f, 0.5f}, {0, -40}, {900, 40});
    root.addComponent<SplashStatus>().text = &label(e, line, "Starting", 26, Color::rgb(150, 168, 196), false);
}

void registerLoginSplashScene() { SceneManager::registerScene("LoginSplash", buildLoginSplashScene); }

}  // namespace eb::game
