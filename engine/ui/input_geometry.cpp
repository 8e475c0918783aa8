#include "engine/ui/input_geometry.h"

#include <algorithm>
#include <cmath>

#include "engine/render/font.h"

namespace eb::ui {

FieldGeometry fieldGeometry(const UIInputField& field) {
    FieldGeometry g;
    const UIText* t = field.textComponent;
    if (!t) return g;
    auto font = render::Font::sans(t->bold);
    if (!font) return g;
    ElementFrame frame = elementFrame(t->gameObject());
    g.box = screenRectOf(frame);
    float scale = (frame.canvas ? frame.canvas->scaleFactor() : 1.0f) * std::fabs(frame.toCanvas.scale.y);
    g.fontPixels = std::max(1.0f, t->fontSize * scale);
    std::string shown = field.displayText();
    render::TextLayout layout = render::layoutText(*font, shown, g.fontPixels);
    g.stops.reserve(layout.glyphs.size() + 1);
    for (const auto& pg : layout.glyphs) g.stops.push_back(pg.x);
    g.textWidth = layout.width;
    g.stops.push_back(layout.width);

    // Alignment while the text fits; once it overflows, keep the caret visible.
    float pad = g.fontPixels * 0.1f;
    float inner = std::max(0.0f, g.box.w - 2 * pad);
    int caret = std::clamp(field.caret, 0, int(g.stops.size()) - 1);
    float caretX = g.stops[std::size_t(caret)];
    float offset;
    if (g.textWidth <= inner) {
        switch (t->align) {
        case TextAlign::Top: case TextAlign::Center: case TextAlign::Bottom: offset = (inner - g.textWidth) / 2; break;
        case TextAlign::TopRight: case TextAlign::Right: case TextAlign::BottomRight: offset = inner - g.textWidth; break;
        default: offset = 0;
        }
    } else {
        offset = std::min(0.0f, inner - caretX);
    }
    g.originX = g.box.x + pad + offset;
    g.ok = true;
    return g;
}

int caretIndexAt(const UIInputField& field, Vec2 screen) {
    FieldGeometry g = fieldGeometry(field);
    if (!g.ok) return -1;
    float x = screen.x - g.originX;
    int best = 0;
    float bestDist = 1e30f;
    for (std::size_t i = 0; i < g.stops.size(); ++i) {
        float d = std::fabs(g.stops[i] - x);
        if (d < bestDist) { bestDist = d; best = int(i); }
    }
    return best;
}

}  // namespace eb::ui
