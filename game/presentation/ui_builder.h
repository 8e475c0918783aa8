#pragma once
// Small helpers with which the scene builders lay out their UI: a node with a
// RectTransform, a plain or rounded image, a label filling its parent.
#include <string>

#include "platform/engine.h"

namespace eb::game::ui {

// A child of `parent` anchored at `anchor` (both anchors), with its pivot,
// position and size in canvas units.
GameObject& node(Engine& e, const std::string& name, GameObject& parent, Vec2 anchor, Vec2 pivot, Vec2 pos, Vec2 size);

// An image of colour `c` on `o` that lets the pointer through.
UIImage& image(GameObject& o, Color c, float corner = 0, bool circle = false);

// A child object `name` of `parent`, stretched over it, holding the text.
UIText& label(Engine& e, GameObject& parent, const std::string& name, const std::string& text, float size, Color c,
              TextAlign align = TextAlign::Center, bool bold = false);

}  // namespace eb::game::ui
