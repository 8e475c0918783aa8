// Scroll views: drag and wheel move the content inside the viewport, clamped
// to its extent; a flick keeps gliding and slows down.
#include "engine/ui/scroll_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace eb {
namespace ui {

void applyVerticalLayout(UIVerticalLayout& layout) {
    GameObject& self = layout.gameObject();
    auto* rt = self.getComponent<RectTransform>();
    if (!rt) return;
    RectTransform::Rect mine = rt->rectInParent();
    float cursor = layout.paddingTop;
    int rows = 0;
    for (Transform* ch : self.transform().children()) {
        GameObject& row = ch->gameObject();
        auto* crt = row.getComponent<RectTransform>();
        if (!row.activeSelf() || row.destroyed() || !crt) continue;
        if (rows > 0) cursor += layout.spacing;
        float h = std::max(0.0f, crt->sizeDelta.y);
        crt->anchorMin.y = crt->anchorMax.y = 1;
        if (layout.controlChildWidth) {
            crt->anchorMin.x = 0;
            crt->anchorMax.x = 1;
            crt->sizeDelta.x = -(layout.paddingLeft + layout.paddingRight);
            crt->anchoredPosition.x = layout.paddingLeft - crt->pivot.x * (layout.paddingLeft + layout.paddingRight);
        }
        crt->anchoredPosition.y = -cursor - h * (1 - crt->pivot.y);
        cursor += h;
        ++rows;
    }
    cursor += layout.paddingBottom;
    if (layout.fitHeight) rt->sizeDelta.y += cursor - mine.h;
}

void applyVerticalLayouts(GameObject& object) {
    if (!object.activeSelf()) return;
    for (Transform* ch : object.transform().children()) applyVerticalLayouts(ch->gameObject());
    if (auto* l = partsOf(object).layout; l && l->enabled()) applyVerticalLayout(*l);
}

ScrollExtent scrollExtent(const UIScrollView& view) {
    ScrollExtent e;
    if (!view.content) return e;
    GameObject& contentObject = view.content->gameObject();
    if (contentObject.destroyed()) return e;
    if (auto* l = contentObject.getComponent<UIVerticalLayout>(); l && l->enabled()) applyVerticalLayout(*l);
    ElementFrame vf = elementFrame(view.gameObject());
    ElementFrame cf = elementFrame(contentObject);
    Rect v = vf.toCanvas.mapRect({0, 0, vf.size.x, vf.size.y});
    Rect c = cf.toCanvas.mapRect({0, 0, cf.size.x, cf.size.y});
    e.ok = true;
    e.rangeY = std::max(0.0f, c.h - v.h);
    e.offsetY = (c.y + c.h) - (v.y + v.h);
    e.rangeX = std::max(0.0f, c.w - v.w);
    e.offsetX = v.x - c.x;
    return e;
}

namespace {

// Canvas units per content-local unit (the scale of the content's parent).
Vec2 parentScale(const RectTransform& content) {
    Transform* p = content.gameObject().transform().parent();
    if (!p) return {1, 1};
    Vec2 s = elementFrame(p->gameObject()).toCanvas.scale;
    return {std::fabs(s.x) > 1e-6f ? s.x : 1.0f, std::fabs(s.y) > 1e-6f ? s.y : 1.0f};
}

// Moves the content so that it is `targetY` past the viewport's top and
// `targetX` past its left (each clamped; an axis whose target is NaN is left
// alone); returns how far it could not go.
Vec2 moveTo(UIScrollView& view, const ScrollExtent& e, float targetY, float targetX) {
    Vec2 s = parentScale(*view.content);
    Vec2 rest{};
    if (!std::isnan(targetY)) {
        float y = std::clamp(targetY, 0.0f, e.rangeY);
        if (y != e.offsetY) view.content->anchoredPosition.y += (y - e.offsetY) / s.y;
        rest.y = targetY - y;
    }
    if (!std::isnan(targetX)) {
        float x = std::clamp(targetX, 0.0f, e.rangeX);
        if (x != e.offsetX) view.content->anchoredPosition.x -= (x - e.offsetX) / s.x;
        rest.x = targetX - x;
    }
    return rest;
}

constexpr float kKeep = std::numeric_limits<float>::quiet_NaN();

}  // namespace
}  // namespace ui

void UIScrollView::setVerticalPosition(float p) {
    ui::ScrollExtent e = ui::scrollExtent(*this);
    if (!e.ok) return;
    p = std::clamp(std::isfinite(p) ? p : 0.0f, 0.0f, 1.0f);
    ui::moveTo(*this, e, p * e.rangeY, ui::kKeep);
    verticalPosition_ = e.rangeY > 0 ? p : 0;
}

void UIScrollView::setHorizontalPosition(float p) {
    ui::ScrollExtent e = ui::scrollExtent(*this);
    if (!e.ok) return;
    p = std::clamp(std::isfinite(p) ? p : 0.0f, 0.0f, 1.0f);
    ui::moveTo(*this, e, ui::kKeep, p * e.rangeX);
    horizontalPosition_ = e.rangeX > 0 ? p : 0;
}

void UIScrollView::scrollBy(float units) {
    ui::ScrollExtent e = ui::scrollExtent(*this);
    if (!e.ok || !vertical || !std::isfinite(units)) return;
    Vec2 rest = ui::moveTo(*this, e, e.offsetY + units, ui::kKeep);
    if (rest.y != 0) velocity_.y = 0;
    float y = std::clamp(e.offsetY + units, 0.0f, e.rangeY);
    verticalPosition_ = e.rangeY > 0 ? y / e.rangeY : 0;
}

void UIScrollView::scrollByHorizontal(float units) {
    ui::ScrollExtent e = ui::scrollExtent(*this);
    if (!e.ok || !horizontal || !std::isfinite(units)) return;
    Vec2 rest = ui::moveTo(*this, e, ui::kKeep, e.offsetX + units);
    if (rest.x != 0) velocity_.x = 0;
    float x = std::clamp(e.offsetX + units, 0.0f, e.rangeX);
    horizontalPosition_ = e.rangeX > 0 ? x / e.rangeX : 0;
}

void UIScrollView::OnPointerDown(const PointerEvent&) {
    dragging_ = true;
    velocity_ = {};
}

void UIScrollView::OnPointerDrag(const PointerEvent& e) {
    dragging_ = true;
    auto* canvas = ui::canvasOf(gameObject());
    float s = canvas ? canvas->scaleFactor() : 1.0f;
    Vec2 d = e.delta / s;
    // Dragging up moves the content up; dragging left moves it left.
    if (vertical) scrollBy(d.y);
    if (horizontal) scrollByHorizontal(-d.x);
    float dt = Engine::hasCurrent() ? Time::unscaledDeltaTime() : 0.0f;
    if (dt > 1e-4f) {
        Vec2 v{horizontal ? -d.x / dt : 0.0f, vertical ? d.y / dt : 0.0f};
        velocity_ = velocity_ * 0.3f + v * 0.7f;   // smoothed over the last few moves
    }
}

void UIScrollView::OnPointerUp(const PointerEvent&) {
    dragging_ = false;
    if (!inertia) velocity_ = {};
}

void UIScrollView::Update() {
    ui::ScrollExtent e = ui::scrollExtent(*this);
    if (!e.ok) return;
    // Content that shrank (or grew) since the last frame: stay inside it.
    bool outY = vertical && (e.offsetY < 0 || e.offsetY > e.rangeY);
    bool outX = horizontal && (e.offsetX < 0 || e.offsetX > e.rangeX);
    if (outY || outX) {
        ui::moveTo(*this, e, outY ? e.offsetY : ui::kKeep, outX ? e.offsetX : ui::kKeep);
        e = ui::scrollExtent(*this);
    }
    float dt = Time::unscaledDeltaTime();
    if (!dragging_ && inertia && dt > 0 && velocity_.sqrLength() > 1.0f) {
        if (vertical) scrollBy(velocity_.y * dt);
        if (horizontal) scrollByHorizontal(velocity_.x * dt);
        velocity_ = velocity_ * std::pow(0.135f, dt);   // a flick fades within about a second
        e = ui::scrollExtent(*this);
    } else if (!dragging_) {
        velocity_ = {};
    }
    verticalPosition_ = e.rangeY > 0 ? std::clamp(e.offsetY / e.rangeY, 0.0f, 1.0f) : 0.0f;
    horizontalPosition_ = e.rangeX > 0 ? std::clamp(e.offsetX / e.rangeX, 0.0f, 1.0f) : 0.0f;
}

}  // namespace eb
