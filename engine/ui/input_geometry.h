#pragma once
// Where an input field's characters sit on screen: its text is one line,
// laid out with the UI font; when it is wider than the field it scrolls so
// that the caret stays in view.
#include <vector>

#include "engine/ui/layout.h"

namespace eb::ui {

struct FieldGeometry {
    bool ok = false;
    Rect box;                 // the text area, pixels
    float fontPixels = 0;     // font size in pixels
    float originX = 0;        // screen x of the first character (after scrolling)
    std::vector<float> stops; // x of each caret position 0..n, relative to originX
    float textWidth = 0;
};

// The field's effective character limit (its own, or the engine's ceiling).
int effectiveLimit(const UIInputField& field);
// Geometry of the field's shown text (masked for passwords); not ok without
// a text component or a font.
FieldGeometry fieldGeometry(const UIInputField& field);
// The caret position nearest to a screen point, or -1 when unknown.
int caretIndexAt(const UIInputField& field, Vec2 screen);

}  // namespace eb::ui
