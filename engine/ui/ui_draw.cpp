// The canvases as screen-space draw items: images (rounded, filled, circle
// clipped), texts, and the caret and selection of the focused input field.
#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/ui/input_geometry.h"
#include "engine/ui/ui_hit.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/widget_util.h"

namespace eb::ui {
namespace {

Color mul(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
Color faded(Color c, float a) { return {c.r, c.g, c.b, c.a * a}; }

// No clip means unclipped, so r itself becomes the clip. Rects that miss each other give a zero
// size, not a negative one: x from 0 to 10 against 20 to 30 yields x0 = 20 and width max(0, 10 -
// 20) = 0.
std::optional<Rect> intersect(const std::optional<Rect>& clip, const Rect& r) {
    if (!clip) return r;
    float x0 = std::max(clip->x, r.x), y0 = std::max(clip->y, r.y);
    float x1 = std::min(clip->x + clip->w, r.x + r.w), y1 = std::min(clip->y + clip->h, r.y + r.h);
    return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

render::Rect toRender(const Rect& r) { return {r.x, r.y, r.w, r.h}; }
std::optional<render::Rect> toRender(const std::optional<Rect>& r) {
    if (!r) return std::nullopt;
    return toRender(*r);
}

void alignOf(TextAlign a, render::HAlign& h, render::VAlign& v) {
    switch (a) {
    case TextAlign::TopLeft: h = render::HAlign::Left; v = render::VAlign::Top; break;
    case TextAlign::Top: h = render::HAlign::Center; v = render::VAlign::Top; break;
    case TextAlign::TopRight: h = render::HAlign::Right; v = render::VAlign::Top; break;
    case TextAlign::Left: h = render::HAlign::Left; v = render::VAlign::Middle; break;
    case TextAlign::Center: h = render::HAlign::Center; v = render::VAlign::Middle; break;
    case TextAlign::Right: h = render::HAlign::Right; v = render::VAlign::Middle; break;
    case TextAlign::BottomLeft: h = render::HAlign::Left; v = render::VAlign::Bottom; break;
    case TextAlign::Bottom: h = render::HAlign::Center; v = render::VAlign::Bottom; break;
    case TextAlign::BottomRight: h = render::HAlign::Right; v = render::VAlign::Bottom; break;
    }
}

// The state colour a button lays over its own graphic.
std::optional<Color> buttonTint(const GameObject& o, const UIGraphic& g) {
    auto* b = o.getComponent<UIButton>();
    // Only the graphic that getComponent returns for the button's object takes the state colour; a
    // second graphic on the same object keeps its own.
    if (!b || !b->enabled() || o.getComponent<UIGraphic>() != &g) return std::nullopt;
    if (!b->interactable) return b->disabledColor;
    // The pressed colour also needs the pointer held and still inside, so dragging off the button
    // brings normalColor back even while pressed() is true.
    if (b->pressed() && Input::pointerHeld() && pointerInside(o, Input::pointerPosition())) return b->pressedColor;
    return b->normalColor;
}

// Walking state for one buildDrawList call, which fills it by position and so depends on this
// member order. order and scale are overwritten for each canvas before its walk; the references
// must outlive the walker.
struct Walker {
    render::DrawList& list;
    const TextureResolver& textures;
    int order = 0;
    float scale = 1;   // canvas units to pixels
    const std::vector<UIInputField*>& fields;

    // Maps the element's local box into canvas units, then into pixels. A mapped rect at 10, 20 of
    // size 100 by 40 becomes 20, 40 and 200 by 80 at scale 2.
    Rect pixels(const ElementFrame& f) const {
        Rect r = f.toCanvas.mapRect({0, 0, f.size.x, f.size.y});
        return {r.x * scale, r.y * scale, r.w * scale, r.h * scale};
    }

    // A text that belongs to an input field must be drawn from the field's state instead of its
    // own string; walk uses this lookup to choose between fieldText and text.
    UIInputField* fieldShowing(const UIText& t) const {
        for (UIInputField* f : fields)
            if (f->textComponent == &t) return f;
        return nullptr;
    }

    void image(const GameObject& o, const UIImage& img, const ElementFrame& f, const std::optional<Rect>& clip,
               float fade) {
        Rect r = pixels(f);
        if (r.w <= 0 || r.h <= 0) return;
        render::ImageItem it;
        it.rect = toRender(r);
        // Texture 0 is used when the sprite is not valid or the resolver is empty; the item is
        // still added with its colour.
        it.texture = img.sprite.valid() && textures ? textures(img.sprite.texture) : 0;
        it.color = img.color;
        if (auto tint = buttonTint(o, img)) it.color = mul(it.color, *tint);
        it.color.a *= fade;
        if (it.color.a <= 0) return;
        // The smaller axis scale sets the corner radius, so a stretched element does not get
        // corners too large for its short side. Radius 8 with canvas scale 2 and axis scales 1 and
        // 0.5 gives 8 * 2 * 0.5 = 8 pixels. fabs keeps mirrored elements from producing a negative
        // radius.
        float s = std::min(std::fabs(f.toCanvas.scale.x), std::fabs(f.toCanvas.scale.y));
        it.cornerRadius = std::max(0.0f, img.cornerRadius) * scale * s;
        it.circle = img.circle;
        // The cast carries the number across unchanged, so both enums must number their fill modes
        // alike.
        it.fill = static_cast<render::Fill>(img.fill);
        // std::clamp would let NaN through, so non-finite amounts are caught first and become 0,
        // infinity included.
        it.fillAmount = std::isfinite(img.fillAmount) ? std::clamp(img.fillAmount, 0.0f, 1.0f) : 0.0f;
        it.fillClockwise = img.fillClockwise;
        it.preserveAspect = img.preserveAspect;
        list.add(it, render::Space::Screen, order, toRender(clip));
    }

    void text(const GameObject& o, const UIText& t, const ElementFrame& f, const std::optional<Rect>& clip,
              const std::string& s, Color color) {
        if (s.empty() || color.a <= 0) return;
        if (f.toCanvas.scale.x == 0 || f.toCanvas.scale.y == 0) return;
        Vec2 pivot{0.5f, 0.5f};
        if (auto* rt = o.getComponent<RectTransform>()) pivot = rt->pivot;
        render::TextItem it;
        // The item is placed by its pivot, not its corner: a 200 by 50 box with pivot 0.5, 0.5
        // uses the local point 100, 25. The same pivot is passed on below and has to match.
        Vec2 p = f.toCanvas.apply({f.size.x * pivot.x, f.size.y * pivot.y});
        it.pose.position = {p.x * scale, p.y * scale, 0};
        // The element's scale goes into the pose only, while the canvas scale goes into the font
        // size and box. Putting either in both places would enlarge the text twice.
        it.pose.scale = {f.toCanvas.scale.x, f.toCanvas.scale.y, 1};
        if (f.rotationZ != 0) it.pose.rotation = Quat::euler(0, 0, f.rotationZ);
        it.text = s;
        it.size = std::max(1.0f, t.fontSize * scale);
        it.color = color;
        alignOf(t.align, it.hAlign, it.vAlign);
        it.boxSize = {f.size.x * scale, f.size.y * scale};
        it.pivot = pivot;
        it.wrap = t.wrap;
        it.bold = t.bold;
        list.add(it, render::Space::Screen, order, toRender(clip));
    }

    // Draws a field's text with its editing marks. Selection, text and caret are added in that
    // order, so that the highlight comes before the glyphs and the caret after them.
    void fieldText(const UIInputField& field, const UIText& t, const ElementFrame& f,
                   const std::optional<Rect>& clip, float fade) {
        Color color = faded(t.color, fade);
        if (!field.interactable) color.a *= 0.6f;
        if (field.text.empty()) {
            // The placeholder, dimmed, where the text would be.
            Color dim = color;
            dim.a *= 0.5f;
            text(t.gameObject(), t, f, clip, field.placeholder, dim);
            // An empty field that has focus carries on, because it still needs its caret.
            if (!field.focused()) return;
        }
        FieldGeometry g = fieldGeometry(field);
        // Without usable geometry there are no caret stops to work from, so the text is drawn
        // plainly and the selection and caret are left out.
        if (!g.ok) {
            text(t.gameObject(), t, f, clip, field.displayText(), color);
            return;
        }
        // Clipping to the text box as well as the inherited clip keeps a line longer than the
        // field from running over its edges.
        std::optional<Rect> inner = intersect(clip, g.box);
        float mid = g.box.y + g.box.h / 2;
        float lineH = g.fontPixels * 1.15f;
        // stops is indexed by caret position, so four stops allow carets 0 to 3. std::clamp needs
        // n to be at least 0, which means a geometry marked ok must hold at least one stop.
        int n = int(g.stops.size()) - 1;
        int caret = std::clamp(field.caret, 0, n);
        if (field.focused() && field.selectionAnchor >= 0 && field.selectionAnchor != caret) {
            // The anchor may lie on either side of the caret, so the ends are sorted first: caret
            // 2 with anchor 5 highlights from stop 2 to stop 5. A negative anchor means no
            // selection.
            int a = std::clamp(std::min(caret, field.selectionAnchor), 0, n);
            int b = std::clamp(std::max(caret, field.selectionAnchor), 0, n);
            render::ImageItem sel;
            sel.rect = {g.originX + g.stops[std::size_t(a)], mid - lineH / 2,
                        g.stops[std::size_t(b)] - g.stops[std::size_t(a)], lineH};
            sel.color = Color{0.33f, 0.6f, 1.0f, 0.45f};
            list.add(sel, render::Space::Screen, order, toRender(inner));
        }
        if (!field.text.empty()) {
            render::TextItem it;
            it.pose.position = {g.originX, mid, 0};
            it.text = field.displayText();
            it.size = g.fontPixels;
            it.color = color;
            it.hAlign = render::HAlign::Left;
            it.vAlign = render::VAlign::Middle;
            it.bold = t.bold;
            list.add(it, render::Space::Screen, order, toRender(inner));
        }
        if (field.focused()) {
            float since = Time::unscaledTime() - field.caretTime();
            // The caret blinks with a period of one second and shows for the first 0.55 of it: 1.3
            // s leaves 0.3 and draws, 1.7 s leaves 0.7 and does not. A caretTime ahead of the
            // clock counts as 0.
            if (std::fmod(std::max(0.0f, since), 1.0f) < 0.55f) {
                render::ImageItem bar;
                float w = std::max(2.0f, g.fontPixels * 0.07f);
                bar.rect = {g.originX + g.stops[std::size_t(caret)] - w / 2, mid - lineH / 2, w, lineH};
                bar.color = t.color;
                // The caret is opaque whatever the text's alpha or the inherited fade.
                bar.color.a = 1;
                list.add(bar, render::Space::Screen, order, toRender(inner));
            }
        }
    }

    // Adds the object's own graphics, then its children, so that children follow their parent in
    // the list. clip and fade are passed by value, so changes made here reach this subtree and not
    // its siblings. The caller has to check that the object is active.
    void walk(const GameObject& o, const UiParts& parts, const ElementFrame& f, std::optional<Rect> clip,
              float fade) {
        // Fades multiply down the tree: a disabled toggle below a disabled button with
        // disabledColor.a of 0.5 passes 0.5 * 0.5 = 0.25 to its children.
        float childFade = fade;
        if (parts.button && parts.button->enabled() && !parts.button->interactable)
            childFade *= parts.button->disabledColor.a;
        if (parts.toggle && parts.toggle->enabled() && !parts.toggle->interactable) childFade *= 0.5f;
        for (int i = 0; i < parts.graphicCount; ++i) {
            const UIGraphic* g = parts.graphics[i];
            if (!g->enabled()) continue;
            // A button's own graphic carries its state colour; the rest of a
            // disabled widget fades with it.
            float a = i == 0 && parts.button ? fade : childFade;
            if (auto* img = dynamic_cast<const UIImage*>(g)) {
                image(o, *img, f, clip, a);
            } else if (auto* t = dynamic_cast<const UIText*>(g)) {
                if (UIInputField* field = fieldShowing(*t)) fieldText(*field, *t, f, clip, a);
                else text(o, *t, f, clip, t->text, faded(t->color, a));
            }
        }
        if (f.toCanvas.scale.x == 0 || f.toCanvas.scale.y == 0) return;   // shrunk to nothing
        if (parts.scroll && parts.scroll->enabled()) {
            // The view's own graphics were added above with the outer clip; just the children get
            // the narrower one. If nothing of it remains, the whole subtree is skipped.
            clip = intersect(clip, pixels(f));
            if (clip->w <= 0 || clip->h <= 0) return;
        }
        for (Transform* ch : o.transform().children()) {
            GameObject& c = ch->gameObject();
            if (!c.activeSelf() || c.destroyed()) continue;
            UiParts cp = partsOf(c);
            if (cp.canvas) continue;   // drawn as a canvas of its own
            walk(c, cp, childFrame(f, c, cp), clip, childFade);
        }
    }
};

}  // namespace

// Each canvas starts from a fresh frame of its own size, with no clip and full fade, so nothing
// carries over from the canvas before it.
void UISystem::buildDrawList(render::DrawList& list, const TextureResolver& textures) const {
    Walker w{list, textures, 0, 1, fields_};
    for (Canvas* c : canvasesBottomFirst(canvases_)) {
        w.order = c->sortOrder;
        w.scale = c->scaleFactor();
        ElementFrame f;
        f.canvas = c;
        f.size = canvasSize(*c);
        w.walk(c->gameObject(), partsOf(c->gameObject()), f, std::nullopt, 1.0f);
    }
}

}  // namespace eb::ui
