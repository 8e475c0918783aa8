#pragma once
// Two UI screens built from the engine's widgets, as a game would: a main
// menu (top bar, title, buttons, leaderboard list, turn clock, message
// bubble, toggles) and a modal nickname dialog with an input field. Used by
// the screen tests under Xvfb and the UI benchmark.
#include <memory>
#include <string>

#include "platform/engine.h"

namespace eb::uitest {

struct MenuScreen {
    Canvas* canvas = nullptr;
    UIButton* playOnline = nullptr;
    UIButton* playOffline = nullptr;
    UIButton* disabled = nullptr;
    UIText* title = nullptr;
    UIScrollView* leaderboard = nullptr;
    UIImage* clock = nullptr;
    std::shared_ptr<int> clicks = std::make_shared<int>(0);   // presses of "PLAY ONLINE"
};
MenuScreen buildMenuScreen(Engine& engine, int leaderboardRows = 12);

struct NicknameDialog {
    Canvas* canvas = nullptr;
    UIInputField* field = nullptr;
    UIButton* ok = nullptr;
};
NicknameDialog buildNicknameDialog(Engine& engine);

// Small builder used by both screens.
struct UiBuilder {
    Engine& engine;
    GameObject& node(const std::string& name, GameObject& parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot,
                     Vec2 pos, Vec2 size);
    GameObject& centred(const std::string& name, GameObject& parent, Vec2 pos, Vec2 size) {
        return node(name, parent, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, size);
    }
    GameObject& fill(const std::string& name, GameObject& parent, float inset = 0) {
        return node(name, parent, {0, 0}, {1, 1}, {0.5f, 0.5f}, {}, {-2 * inset, -2 * inset});
    }
    UIImage& image(GameObject& o, Color c, float radius = 0);
    UIText& label(GameObject& parent, const std::string& name, const std::string& text, float size, Color c,
                  TextAlign align = TextAlign::Center, bool bold = false);
    UIButton& button(GameObject& parent, const std::string& name, const std::string& text, Color c, Vec2 pos,
                     Vec2 size, Vec2 anchor = {0.5f, 0.5f});
};

}  // namespace eb::uitest
