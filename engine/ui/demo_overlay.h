#pragma once
// The UI of the engine's demo scene: a title panel, a status line, and the
// "SHOOT" and "RE-RACK" buttons, also on the Space and R keys.
#include <functional>
#include <string>

#include "platform/engine.h"

namespace eb::ui {

struct DemoActions {
    std::function<void()> shoot;
    std::function<void()> rack;
    std::function<std::string()> status;   // the status line, read every frame
};

struct DemoOverlay {
    Canvas* canvas = nullptr;
    UIButton* shoot = nullptr;
    UIButton* rack = nullptr;
    UIText* status = nullptr;
};

DemoOverlay buildDemoOverlay(Engine& engine, DemoActions actions);

}  // namespace eb::ui
