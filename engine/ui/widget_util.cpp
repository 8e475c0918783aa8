#include "engine/ui/widget_util.h"

#include <algorithm>

#include "engine/ui/layout.h"

namespace eb::ui {

bool pointerInside(const GameObject& object, Vec2 screen) {
    auto* rt = object.getComponent<RectTransform>();
    RectTransform::Rect r = rt ? rt->screenRect() : RectTransform::Rect{};
    if (!rt) {
        // An object without a RectTransform fills its parent: test the parent's rect.
        Transform* p = object.transform().parent();
        if (!p) return false;
        return pointerInside(p->gameObject(), screen);
    }
    if (!r.contains(screen)) return false;
    for (const UIScrollView* s = enclosingScrollView(object); s; s = enclosingScrollView(s->gameObject())) {
        auto* srt = s->gameObject().getComponent<RectTransform>();
        if (srt && !srt->screenRect().contains(screen)) return false;
    }
    return true;
}

UIScrollView* enclosingScrollView(const GameObject& object) {
    Transform* p = object.transform().parent();
    return p ? p->gameObject().getComponentInParent<UIScrollView>() : nullptr;
}

float dragThreshold() {
    // About 2 mm on a phone; scales with the window like the canvas does.
    Vec2 px = screenPixels();
    return std::max(8.0f, std::min(px.x, px.y) * 0.015f);
}

}  // namespace eb::ui
