#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <utility>
#include <vector>

namespace eb::ui {

float canvasScale(Vec2 screen, Vec2 reference, float match) {
    float sw = std::max(1.0f, screen.x), sh = std::max(1.0f, screen.y);
    float rw = reference.x > 0 ? reference.x : sw;
    float rh = reference.y > 0 ? reference.y : sh;
    float m = std::clamp(std::isfinite(match) ? match : 0.5f, 0.0f, 1.0f);
    float logW = std::log2(sw / rw), logH = std::log2(sh / rh);
    return std::exp2(logW + (logH - logW) * m);
}

Rect layoutRect(Vec2 parentSize, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 anchoredPosition,
                Vec2 sizeDelta, Vec2 offset) {
    Vec2 a0{parentSize.x * anchorMin.x, parentSize.y * anchorMin.y};
    Vec2 a1{parentSize.x * anchorMax.x, parentSize.y * anchorMax.y};
    float w = std::max(0.0f, a1.x - a0.x + sizeDelta.x);
    float h = std::max(0.0f, a1.y - a0.y + sizeDelta.y);
    float px = a0.x + (a1.x - a0.x) * pivot.x + anchoredPosition.x + offset.x;
    float py = a0.y + (a1.y - a0.y) * pivot.y + anchoredPosition.y + offset.y;
    return {px - w * pivot.x, py - h * pivot.y, w, h};
}

Rect Affine2::mapRect(const Rect& r) const {
    Vec2 a = apply({r.x, r.y}), b = apply({r.x + r.w, r.y + r.h});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

Vec2 screenPixels() {
    if (!Engine::hasCurrent()) return {1280, 720};
    return {float(std::max(1, Screen::width())), float(std::max(1, Screen::height()))};
}

Canvas* canvasOf(const GameObject& object) { return object.getComponentInParent<Canvas>(); }

Vec2 canvasSize(const Canvas& canvas) {
    Vec2 px = screenPixels();
    float s = canvas.scaleFactor();
    return {px.x / s, px.y / s};
}

namespace {

float signedAngle(float degrees) {
    float d = std::fmod(degrees, 360.0f);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

ElementFrame rootFrame(Canvas* canvas) {
    ElementFrame f;
    f.canvas = canvas;
    f.size = canvas ? canvasSize(*canvas) : screenPixels();
    return f;
}

}  // namespace

namespace {

enum class Kind { Rect, Graphic, Button, Canvas, Toggle, Scroll, Layout, Other };

Kind kindOf(const std::type_info& t) {
    // Identity first (one type_info per type in a statically linked program),
    // then by name for types that came through a shared library.
    static const std::pair<const std::type_info*, Kind> known[] = {
        {&typeid(RectTransform), Kind::Rect}, {&typeid(UIImage), Kind::Graphic},
        {&typeid(UIText), Kind::Graphic},     {&typeid(UIButton), Kind::Button},
        {&typeid(Canvas), Kind::Canvas},      {&typeid(UIToggle), Kind::Toggle},
        {&typeid(UIScrollView), Kind::Scroll}, {&typeid(UIVerticalLayout), Kind::Layout},
    };
    for (auto& [info, kind] : known)
        if (info == &t) return kind;
    for (auto& [info, kind] : known)
        if (*info == t) return kind;
    return Kind::Other;
}

}  // namespace

UiParts partsOf(const GameObject& object) {
    UiParts p;
    for (auto& owned : object.components()) {
        Component* c = owned.get();
        switch (kindOf(typeid(*c))) {
        case Kind::Rect: if (!p.rect) p.rect = static_cast<RectTransform*>(c); break;
        case Kind::Graphic:
            if (p.graphicCount < UiParts::kMaxGraphics) p.graphics[p.graphicCount++] = static_cast<UIGraphic*>(c);
            break;
        case Kind::Button: if (!p.button) p.button = static_cast<UIButton*>(c); break;
        case Kind::Canvas: if (!p.canvas) p.canvas = static_cast<Canvas*>(c); break;
        case Kind::Toggle: if (!p.toggle) p.toggle = static_cast<UIToggle*>(c); break;
        case Kind::Scroll: if (!p.scroll) p.scroll = static_cast<UIScrollView*>(c); break;
        case Kind::Layout: if (!p.layout) p.layout = static_cast<UIVerticalLayout*>(c); break;
        case Kind::Other:
            if (auto* g = dynamic_cast<UIGraphic*>(c))   // a graphic of the game's own kind
                if (p.graphicCount < UiParts::kMaxGraphics) p.graphics[p.graphicCount++] = g;
            break;
        }
    }
    return p;
}

ElementFrame childFrame(const ElementFrame& parent, const GameObject& child) {
    return childFrame(parent, child, partsOf(child));
}

ElementFrame childFrame(const ElementFrame& parent, const GameObject& child, const UiParts& parts) {
    if (parts.canvas) return rootFrame(parts.canvas);
    const Transform& t = child.transform();
    Vec3 lp = t.localPosition(), ls = t.localScale();
    Rect r;
    Vec2 pivot{0.5f, 0.5f};
    if (auto* rt = parts.rect) {
        pivot = rt->pivot;
        r = layoutRect(parent.size, rt->anchorMin, rt->anchorMax, rt->pivot, rt->anchoredPosition, rt->sizeDelta,
                       {lp.x, lp.y});
    } else {
        r = layoutRect(parent.size, {0, 0}, {1, 1}, pivot, {}, {}, {lp.x, lp.y});
    }
    Vec2 pivotLocal{r.w * pivot.x, r.h * pivot.y};
    Affine2 local;
    local.scale = {ls.x, ls.y};
    local.translate = {r.x + pivotLocal.x - ls.x * pivotLocal.x, r.y + pivotLocal.y - ls.y * pivotLocal.y};
    ElementFrame f;
    f.canvas = parent.canvas;
    f.size = {r.w, r.h};
    f.toCanvas = parent.toCanvas.after(local);
    Quat q = t.localRotation();
    f.rotationZ = parent.rotationZ + (q.x == 0 && q.y == 0 && q.z == 0 ? 0.0f : signedAngle(t.localEulerAngles().z));
    return f;
}

ElementFrame elementFrame(const GameObject& object) {
    std::vector<const GameObject*> chain;
    Canvas* canvas = nullptr;
    for (const GameObject* o = &object; o;) {
        if (auto* c = o->getComponent<Canvas>()) { canvas = c; break; }
        chain.push_back(o);
        Transform* p = o->transform().parent();
        o = p ? &p->gameObject() : nullptr;
    }
    ElementFrame f = rootFrame(canvas);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) f = childFrame(f, **it);
    return f;
}

Rect screenRectOf(const ElementFrame& frame) {
    Rect r = frame.toCanvas.mapRect({0, 0, frame.size.x, frame.size.y});
    float s = frame.canvas ? frame.canvas->scaleFactor() : 1.0f;
    return {r.x * s, r.y * s, r.w * s, r.h * s};
}

}  // namespace eb::ui

namespace eb {

float Canvas::scaleFactor() const {
    return ui::canvasScale(ui::screenPixels(), referenceResolution, matchWidthOrHeight);
}

RectTransform::Rect RectTransform::rectInParent() const {
    const GameObject& self = gameObject();
    if (self.getComponent<Canvas>()) {
        Vec2 s = ui::canvasSize(*self.getComponent<Canvas>());
        return {0, 0, s.x, s.y};
    }
    Transform* p = self.transform().parent();
    ui::ElementFrame parent = p ? ui::elementFrame(p->gameObject()) : ui::ElementFrame{nullptr, ui::screenPixels(), {}, 0};
    Vec3 lp = self.transform().localPosition();
    return ui::layoutRect(parent.size, anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta, {lp.x, lp.y});
}

RectTransform::Rect RectTransform::screenRect() const { return ui::screenRectOf(ui::elementFrame(gameObject())); }

}  // namespace eb
