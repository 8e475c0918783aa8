#pragma once
// Small helpers with which scene builders lay out their UI on the engine's
// interface: a node with a RectTransform, a plain or rounded image, a label
// filling its parent.
#include <string>

#include "platform/engine.h"

namespace eb::ui {

// A child of `parent` anchored at `anchor` (both anchors), with its pivot,
// position and size in canvas units.
inline GameObject& node(Engine& e, const std::string& name, GameObject& parent, Vec2 anchor, Vec2 pivot, Vec2 pos,
                        Vec2 size) {
    GameObject& o = e.createObject(name, &parent.transform());
    auto& rt = o.addComponent<RectTransform>();
    rt.anchorMin = rt.anchorMax = anchor;
    rt.pivot = pivot;
    rt.anchoredPosition = pos;
    rt.sizeDelta = size;
    return o;
}

// An image of colour `c` on `o` that lets the pointer through.
inline UIImage& image(GameObject& o, Color c, float corner = 0, bool circle = false) {
    auto& img = o.addComponent<UIImage>();
    img.color = c;
    img.cornerRadius = corner;
    img.circle = circle;
    img.raycastTarget = false;
    return img;
}

// A child object `name` of `parent`, stretched over it, holding the text.
inline UIText& label(Engine& e, GameObject& parent, const std::string& name, const std::string& text, float size,
                     Color c, TextAlign align = TextAlign::Center, bool bold = false) {
    GameObject& o = e.createObject(name, &parent.transform());
    o.addComponent<RectTransform>().stretch();
    auto& t = o.addComponent<UIText>();
    t.text = text;
    t.fontSize = size;
    t.color = c;
    t.align = align;
    t.bold = bold;
    return t;
}

}  // namespace eb::ui
