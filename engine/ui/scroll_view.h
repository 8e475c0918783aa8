#pragma once
// Scroll-view geometry and the vertical layout of list content.
#include "engine/ui/layout.h"

namespace eb::ui {

// Stacks the rows of every UIVerticalLayout at or below `object`
// (deepest first, so nested lists size before their parents).
void applyVerticalLayouts(GameObject& object);
// Stacks the rows of one layout now.
void applyVerticalLayout(UIVerticalLayout& layout);

// How far a scroll view's content reaches past its viewport, canvas units.
struct ScrollExtent {
    bool ok = false;
    float rangeY = 0, offsetY = 0;   // offsetY: how far the content's top is above the view's top
    float rangeX = 0, offsetX = 0;   // offsetX: how far the content's left is left of the view's left
};
ScrollExtent scrollExtent(const UIScrollView& view);

}  // namespace eb::ui
