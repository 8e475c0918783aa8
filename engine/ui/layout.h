#pragma once
// Layout of the UI: canvas scaling from a reference resolution, rectangles
// from anchors and pivots, and the mapping of an element to screen pixels.
//
// Every UI element lives under a Canvas (its nearest ancestor with one). A
// canvas covers the whole window; its size in canvas units is the window
// size divided by Canvas::scaleFactor(). An element's rectangle comes from
// its RectTransform inside the parent element's rectangle; an object without
// a RectTransform fills its parent. On top of the layout, the transform's
// local position (x, y, canvas units) moves the element and its local scale
// (x, y) scales it about its pivot; a local rotation about z turns its
// drawing (not its hit area).
#include "platform/engine.h"

namespace eb::ui {

using Rect = RectTransform::Rect;

// Canvas units to pixels: the width and height ratios to the reference
// resolution, blended in log space by `match` (0 width, 1 height).
float canvasScale(Vec2 screenPixels, Vec2 reference, float match);

// The element's rectangle in its parent's space (origin bottom-left).
Rect layoutRect(Vec2 parentSize, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 anchoredPosition,
                Vec2 sizeDelta, Vec2 offset = {});

// p' = p * scale + translate, per axis (UI elements scale but do not shear).
struct Affine2 {
    Vec2 scale{1, 1};
    Vec2 translate{};
    Vec2 apply(Vec2 p) const { return {p.x * scale.x + translate.x, p.y * scale.y + translate.y}; }
    // this after inner: x -> this(inner(x))
    Affine2 after(const Affine2& inner) const {
        return {{scale.x * inner.scale.x, scale.y * inner.scale.y}, apply(inner.translate)};
    }
    Rect mapRect(const Rect& r) const;
};

// Where an element sits: its own rectangle size and the map from its local
// space (0..w, 0..h) to its canvas (canvas units).
struct ElementFrame {
    Canvas* canvas = nullptr;
    Vec2 size{};
    Affine2 toCanvas;
    float rotationZ = 0;       // degrees, summed up the hierarchy
};

// The UI components of one object, found in one pass over its components
// (the per-frame walks look at every element).
struct UiParts {
    RectTransform* rect = nullptr;
    Canvas* canvas = nullptr;
    UIButton* button = nullptr;
    UIToggle* toggle = nullptr;
    UIScrollView* scroll = nullptr;
    UIVerticalLayout* layout = nullptr;
    static constexpr int kMaxGraphics = 4;
    UIGraphic* graphics[kMaxGraphics] = {};
    int graphicCount = 0;
};
UiParts partsOf(const GameObject& object);

// The canvas an object draws on (nearest ancestor or self with a Canvas).
Canvas* canvasOf(const GameObject& object);
// Canvas size in canvas units for the current screen.
Vec2 canvasSize(const Canvas& canvas);
// Frame of an object below a canvas; without a canvas, canvas stays null and
// the object is laid out against the screen at scale 1.
ElementFrame elementFrame(const GameObject& object);
// Frame of a child given its parent's frame (used by the top-down walk).
ElementFrame childFrame(const ElementFrame& parent, const GameObject& child);
ElementFrame childFrame(const ElementFrame& parent, const GameObject& child, const UiParts& parts);
// The element's rectangle in screen pixels.
Rect screenRectOf(const ElementFrame& frame);
// Screen size in pixels, never below 1x1.
Vec2 screenPixels();

}  // namespace eb::ui
