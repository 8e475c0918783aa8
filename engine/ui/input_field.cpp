// Input field editing: UTF-8 text, caret and selection in characters, the
// character limit, content types and password masking.
#include <algorithm>

#include "engine/ui/input_geometry.h"
#include "engine/ui/utf8.h"
#include "engine/ui/widget_util.h"
#include "platform/engine.h"

namespace eb {
namespace {

// However the field is configured, it never holds more than this: a field
// is one line of a form, and a paste of a whole book must not reach layout.
constexpr int kHardLimit = 1024;
const char* const kMaskBullet = "\xE2\x80\xA2";  // U+2022

float now() { return Engine::hasCurrent() ? Time::unscaledTime() : 0.0f; }

// Whether a typed code point may enter a field of this content type.
bool accepts(InputContent type, char32_t cp, bool atStart) {
    switch (type) {
    case InputContent::Integer: return (cp >= '0' && cp <= '9') || (cp == '-' && atStart);
    case InputContent::Email: return cp != ' ';
    default: return true;
    }
}

}  // namespace

namespace ui {
int effectiveLimit(const UIInputField& f) {
    return f.characterLimit > 0 ? std::min(f.characterLimit, kHardLimit) : kHardLimit;
}
}  // namespace ui

namespace {

struct Editor {
    UIInputField& f;
    int len() const { return ui::utf8::length(f.text); }
    void normalize() {
        int n = len();
        f.caret = std::clamp(f.caret, 0, n);
        if (f.selectionAnchor >= 0) f.selectionAnchor = std::min(f.selectionAnchor, n);
        if (f.selectionAnchor == f.caret) f.selectionAnchor = -1;
        if (f.selectionAnchor < -1) f.selectionAnchor = -1;
    }
    bool hasSelection() const { return f.selectionAnchor >= 0 && f.selectionAnchor != f.caret; }
    // Removes the selected characters; true when something was removed.
    bool eraseSelection() {
        if (!hasSelection()) return false;
        int a = std::min(f.caret, f.selectionAnchor), b = std::max(f.caret, f.selectionAnchor);
        std::size_t ba = ui::utf8::offset(f.text, a), bb = ui::utf8::offset(f.text, b);
        f.text.erase(ba, bb - ba);
        f.caret = a;
        f.selectionAnchor = -1;
        return true;
    }
    void erase(int from, int to) {
        std::size_t ba = ui::utf8::offset(f.text, from), bb = ui::utf8::offset(f.text, to);
        f.text.erase(ba, bb - ba);
    }
};

}  // namespace

void UIInputField::insertText(std::string_view utf8) {
    if (!interactable) return;
    Editor ed{*this};
    ed.normalize();
    bool changed = ed.eraseSelection();
    int room = std::max(0, ui::effectiveLimit(*this) - ed.len());
    bool minusAllowed = caret == 0 && !(!text.empty() && text.front() == '-');
    // Decode, clean and filter only as much as fits: a huge paste stops at the limit.
    std::string add;
    int count = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = ui::utf8::next(utf8, pos);
        if (cp < 0x20 || cp == 0x7F) continue;   // one line: no tabs, newlines or controls
        if (!accepts(contentType, cp, minusAllowed && count == 0)) continue;
        if (count == room) {
            int rest = 1 + ui::utf8::length(utf8.substr(pos));
            if (rest > 1)
                log::warn("input field '" + gameObject().name() + "': " + std::to_string(count + rest) +
                          " characters entered, " + std::to_string(room) + " fit the limit of " +
                          std::to_string(ui::effectiveLimit(*this)));
            break;
        }
        ui::utf8::append(add, cp);
        ++count;
    }
    if (count > 0) {
        text.insert(ui::utf8::offset(text, caret), add);
        caret += count;
        changed = true;
    }
    caretTime_ = now();
    if (changed) ui::notifyAll("UIInputField.onValueChanged", onValueChanged, text);
}

void UIInputField::backspace() {
    if (!interactable) return;
    Editor ed{*this};
    ed.normalize();
    bool changed = ed.eraseSelection();
    if (!changed && caret > 0) {
        ed.erase(caret - 1, caret);
        --caret;
        changed = true;
    }
    caretTime_ = now();
    if (changed) ui::notifyAll("UIInputField.onValueChanged", onValueChanged, text);
}

void UIInputField::deleteForward() {
    if (!interactable) return;
    Editor ed{*this};
    ed.normalize();
    bool changed = ed.eraseSelection();
    if (!changed && caret < ed.len()) {
        ed.erase(caret, caret + 1);
        changed = true;
    }
    caretTime_ = now();
    if (changed) ui::notifyAll("UIInputField.onValueChanged", onValueChanged, text);
}

void UIInputField::moveCaret(int delta, bool select) {
    Editor ed{*this};
    ed.normalize();
    int n = ed.len();
    // Clamp in 64 bits: callers pass huge deltas for "to the start/end".
    auto target = [&](int from) { return int(std::clamp<long long>((long long)from + delta, 0, n)); };
    if (select) {
        if (selectionAnchor < 0) selectionAnchor = caret;
        caret = target(caret);
    } else if (ed.hasSelection() && delta != 0) {
        // Without shift an arrow collapses the selection to its side.
        caret = delta < 0 ? std::min(caret, selectionAnchor) : std::max(caret, selectionAnchor);
        selectionAnchor = -1;
    } else {
        caret = target(caret);
        selectionAnchor = -1;
    }
    ed.normalize();
    caretTime_ = now();
}

void UIInputField::selectAll() {
    Editor ed{*this};
    int n = ed.len();
    selectionAnchor = n > 0 ? 0 : -1;
    caret = n;
    caretTime_ = now();
}

std::string UIInputField::displayText() const {
    if (contentType != InputContent::Password) return text;
    std::string out;
    int n = ui::utf8::length(text);
    out.reserve(std::size_t(n) * 3);
    for (int i = 0; i < n; ++i) out += kMaskBullet;
    return out;
}

std::string UIInputField::selectedText() const {
    if (selectionAnchor < 0 || selectionAnchor == caret) return {};
    int a = std::min(caret, selectionAnchor), b = std::max(caret, selectionAnchor);
    return std::string(ui::utf8::slice(text, a, b));
}

void UIInputField::focus() {
    if (!interactable || focused_) return;
    if (Engine::hasCurrent())
        for (UIInputField* other : ui::allComponents<UIInputField>(engine()))
            if (other != this && other->focused_) other->blur();
    focused_ = true;
    // Keep the text valid from here on (it may have been set by code).
    if (!text.empty()) text = ui::utf8::sanitize(text);
    caret = ui::utf8::length(text);
    selectionAnchor = -1;
    caretTime_ = now();
}

void UIInputField::blur() {
    if (!focused_) return;
    focused_ = false;
    selectionAnchor = -1;
    ui::notifyAll("UIInputField.onEndEdit", onEndEdit, text);
}

void UIInputField::OnPointerDown(const PointerEvent& e) {
    if (!interactable) return;
    if (!focused_) {
        focus();
        return;
    }
    // A second tap places the caret under the pointer.
    int at = ui::caretIndexAt(*this, e.screenPosition);
    if (at >= 0) {
        caret = at;
        selectionAnchor = -1;
        caretTime_ = now();
    }
}

void UIInputField::Update() {
    if (focused_ && (!interactable || !isActiveAndEnabled())) blur();
    if (textComponent) {
        std::string shown = text.empty() ? placeholder : displayText();
        if (textComponent->text != shown) textComponent->text = std::move(shown);
    }
}

}  // namespace eb
