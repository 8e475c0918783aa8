#pragma once
// The main camera's screen-to-world mapping for pointer input. Camera lives in
// the renderer's library; without it the mapping is the identity (a screen
// pixel is the world point (x, y, 0)).
#include <optional>

#include "platform/engine.h"

namespace eb::headless {

// Installs the mapping on the engine (core::setScreenRay).
void installCameraRay(Engine& engine);
// World point to screen pixels through the main camera; identity without one.
Vec2 worldToScreen(Vec3 world);
// Screen pixels to the world point at z = worldZ through the main camera.
Vec3 screenToWorld(Vec2 screen, float worldZ = 0);

}  // namespace eb::headless
