#pragma once
// Hit testing of the canvases and the choice of the object that handles a press.
#include <vector>

#include "engine/ui/layout.h"

namespace eb::ui {

// The active, enabled ones of `canvases` (in creation order), bottom first:
// by sort order, then later ones on top.
std::vector<Canvas*> canvasesBottomFirst(const std::vector<Canvas*>& canvases);
// The topmost element of this canvas that takes the pointer at `screen`.
GameObject* hitInCanvas(Canvas& canvas, Vec2 screen);
// The object whose behaviours get the hooks for a press on `hit`: the nearest
// one, going up from `hit` to its canvas, with a behaviour that may react
// (animators do not count); `hit` itself when none has one.
GameObject* handlerFor(GameObject& hit);

}  // namespace eb::ui
