/*
 * Orders canvases from bottom to top, finds the front-most element under a point and picks the
 * object that reacts to a press. hitInCanvas walks the tree with the same child frames as the
 * drawing, and handlerFor then climbs from such a hit towards the canvas.
 */
#include "engine/ui/ui_hit.h"

#include <algorithm>
#include <cmath>

namespace eb::ui {

std::vector<Canvas*> canvasesBottomFirst(const std::vector<Canvas*>& canvases) {
    std::vector<Canvas*> out;
    for (Canvas* c : canvases)
        if (c->enabled() && !c->gameObject().destroyed() && c->gameObject().activeInHierarchy()) out.push_back(c);
    // The sort must be stable so that equal orders keep their incoming sequence: A, B, C with
    // orders 1, 0, 1 become B, A, C.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortOrder < b->sortOrder; });
    return out;
}

namespace {

bool takesPointer(const UiParts& parts) {
    for (int i = 0; i < parts.graphicCount; ++i)
        if (parts.graphics[i]->enabled() && parts.graphics[i]->raycastTarget) return true;
    return parts.scroll && parts.scroll->enabled();
}

bool insideShape(const UiParts& parts, const Rect& r, Vec2 p) {
    if (!r.contains(p)) return false;
    for (int i = 0; i < parts.graphicCount; ++i) {
        auto* img = dynamic_cast<const UIImage*>(parts.graphics[i]);
        if (!img || !img->circle || !img->enabled()) continue;
        float rx = r.w / 2, ry = r.h / 2;
        if (rx <= 0 || ry <= 0) return false;
        // Dividing by the half sizes turns the ellipse into a unit circle. In a 200 by 100 rect, a
        // point 60 right of and 30 below the centre gives 0.36 + 0.36 = 0.72, which is inside.
        float dx = (p.x - (r.x + rx)) / rx, dy = (p.y - (r.y + ry)) / ry;
        return dx * dx + dy * dy <= 1.0f;
    }
    return true;
}

// Depth first, children after their parent and later siblings on top, so the
// walk visits the front-most element last; returns the last hit.
void walk(GameObject& o, const UiParts& parts, const ElementFrame& frame, float scale, Vec2 p, GameObject*& best) {
    Rect c = frame.toCanvas.mapRect({0, 0, frame.size.x, frame.size.y});
    Rect r{c.x * scale, c.y * scale, c.w * scale, c.h * scale};
    // A miss does not end the walk, since children may lie outside their parent's rect.
    if (takesPointer(parts) && insideShape(parts, r, p)) best = &o;
    // A scroll view clips its content: nothing outside its rect is hit.
    if (parts.scroll && !r.contains(p)) return;
    if (frame.toCanvas.scale.x == 0 || frame.toCanvas.scale.y == 0) return;   // shrunk to nothing
    for (Transform* ch : o.transform().children()) {
        GameObject& child = ch->gameObject();
        if (!child.activeSelf() || child.destroyed()) continue;
        UiParts cp = partsOf(child);
        if (cp.canvas) continue;
        walk(child, cp, childFrame(frame, child, cp), scale, p, best);
    }
}

}  // namespace

GameObject* hitInCanvas(Canvas& canvas, Vec2 screen) {
    GameObject& root = canvas.gameObject();
    ElementFrame f;
    f.canvas = &canvas;
    f.size = canvasSize(canvas);
    GameObject* best = nullptr;
    walk(root, partsOf(root), f, canvas.scaleFactor(), screen, best);
    return best;
}

GameObject* handlerFor(GameObject& hit) {
    for (GameObject* o = &hit; o;) {
        for (auto& c : o->components()) {
            auto* b = dynamic_cast<Behaviour*>(c.get());
            if (b && !dynamic_cast<Animator*>(b) && b->isActiveAndEnabled()) return o;
        }
        // The canvas object's own behaviours are tried before the climb stops here, so a press
        // never reaches objects above the canvas.
        if (o->getComponent<Canvas>()) break;
        Transform* p = o->transform().parent();
        o = p ? &p->gameObject() : nullptr;
    }
    return &hit;
}

}  // namespace eb::ui
