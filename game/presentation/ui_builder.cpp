#include "game/presentation/ui_builder.h"

namespace eb::game::ui {

GameObject& node(Engine& e, const std::string& name, GameObject& parent, Vec2 anchor, Vec2 pivot, Vec2 pos, Vec2 size) {
    GameObject& o = e.createObject(name, &parent.transform());
    auto& rt = o.addComponent<RectTransform>();
    rt.anchorMin = rt.anchorMax = anchor;
    rt.pivot = pivot;
    rt.anchoredPosition = pos;
    rt.sizeDelta = size;
    return o;
}

UIImage& image(GameObject& o, Color c, float corner, bool circle) {
    auto& img = o.addComponent<UIImage>();
    img.color = c;
    img.cornerRadius = corner;
    img.circle = circle;
    img.raycastTarget = false;
    return img;
}

UIText& label(Engine& e, GameObject& parent, const std::string& name, const std::string& text, float size, Color c,
              TextAlign align, bool bold) {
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

}  // namespace eb::game::ui
