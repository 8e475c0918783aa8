#pragma once
// The command-line runner shared by the game and the engine's demo:
//
//   PROGRAM [--headless] [--scene NAME] [--screenshot FILE --frames N]
//           [--frames N] [--data DIR] [--width W] [--height H] [--set KEY=VALUE]...
//
// It creates the engine with its systems (physics and UI always; window and
// sound unless headless), lets the game register its scenes,
// loads the first scene and runs. With --screenshot it runs N frames (default
// 1) at a fixed 60 fps, writes the PNG and exits; with --frames alone it runs
// N frames at a fixed 60 fps and exits (smoke runs).
#include <functional>
#include <string>

#include "platform/engine.h"

namespace eb {

struct AppConfig {
    std::string title = "eightball";
    std::string startScene = "Demo";      // used when --scene is not given
    int width = 1280, height = 720;
    bool demoScene = true;                 // registers the engine's "Demo" scene
    // Registers the game's scenes (and anything else that needs the engine first).
    std::function<void(Engine&)> registerScenes;
};

int runApp(int argc, char** argv, const AppConfig& config);

// The engine's demo scene: the 16 balls racked on a cloth with rails and cushions;
// its buttons (or Space and R) break the rack and set it up again.
void registerDemoScene(Engine& engine);

}  // namespace eb
