/*
 * Runs the UI's share of each frame and answers which object lies under the pointer. Canvases and
 * input fields are listed as raw pointers from the time they are added until they are removed, and
 * hit testing, text routing and drawing read those lists. frame first settles which field keeps
 * focus, then routes text, keys and wheel, applies the layouts, and last tells the pump whether a
 * field is being edited.
 */
#include "engine/ui/ui_system.h"

#include <algorithm>

#include "engine/input/input_state.h"
#include "engine/ui/scroll_view.h"
#include "engine/ui/sdl_event_pump.h"
#include "engine/ui/ui_hit.h"
#include "engine/ui/widget_util.h"

namespace eb {

std::unique_ptr<EngineSystem> makeUISystem(const EngineOptions& options) {
    return std::make_unique<ui::UISystem>(options);
}

namespace ui {

UISystem::UISystem(const EngineOptions& options) : headless_(options.headless) {
    // pump_ stays null in headless runs, so its users must test it first.
    if (!headless_) pump_ = std::make_unique<SdlEventPump>();
}

// Defined here because the header only forward-declares SdlEventPump, and unique_ptr needs the
// complete type to delete it.
UISystem::~UISystem() = default;

void UISystem::pollEvents() {
    if (pump_ && Engine::hasCurrent()) pump_->poll(Engine::current());
}

void UISystem::onComponentAdded(Component& c) {
    if (auto* canvas = dynamic_cast<Canvas*>(&c)) canvases_.push_back(canvas);
    else if (auto* field = dynamic_cast<UIInputField*>(&c)) fields_.push_back(field);
}

void UISystem::onComponentRemoved(Component& c) {
    // The stored pointers convert to Component* for the comparison, so no cast is needed and a
    // component of another type matches nothing.
    std::erase(canvases_, &c);
    std::erase(fields_, &c);
}

std::vector<Canvas*> UISystem::canvasesTopFirst() const {
    auto v = canvasesBottomFirst(canvases_);
    std::reverse(v.begin(), v.end());
    return v;
}

GameObject* UISystem::graphicAt(Vec2 screen) const {
    for (Canvas* c : canvasesTopFirst()) {
        if (GameObject* hit = hitInCanvas(*c, screen)) return hit;
        // A modal canvas ends the search even where it has no element, so the wheel cannot scroll
        // a view beneath it. uiHit returns the canvas object at this point instead, which gives
        // the press a target.
        if (c->modal) return nullptr;
    }
    return nullptr;
}

GameObject* UISystem::uiHit(Vec2 screen) {
    for (Canvas* c : canvasesTopFirst()) {
        if (GameObject* hit = hitInCanvas(*c, screen)) return handlerFor(*hit);
        // A modal layer swallows presses outside its own elements.
        if (c->modal) return &c->gameObject();
    }
    return nullptr;
}

UIInputField* UISystem::focusedField() const {
    for (UIInputField* f : fields_)
        if (f->focused()) return f;
    return nullptr;
}

std::string UISystem::clipboard() const {
    if (SdlEventPump::videoAvailable()) return SdlEventPump::clipboard();
    return memoryClipboard_;
}

void UISystem::setClipboard(const std::string& text) {
    if (SdlEventPump::videoAvailable()) SdlEventPump::setClipboard(text);
    else memoryClipboard_ = text;
}

void UISystem::frame(float) {
    if (!Engine::hasCurrent()) return;
    Engine& engine = Engine::current();

    UIInputField* field = focusedField();
    // Focus is dropped before any routing, so text that arrives in this frame cannot reach a field
    // that has become inactive.
    if (field && !field->isActiveAndEnabled()) {
        field->blur();
        field = nullptr;
    }
    // A press anywhere but on the focused field ends its editing.
    if (field && Input::pointerDown()) {
        GameObject* target = input::lastPressTarget(engine);
        bool onField = false;
        // Climbing from the press target lets a press on a child of the field count as a press on
        // the field. With no target the loop is skipped and the field loses focus.
        for (GameObject* o = target; o && !onField;) {
            onField = o == &field->gameObject();
            Transform* p = o->transform().parent();
            o = p ? &p->gameObject() : nullptr;
        }
        if (!onField) {
            field->blur();
            field = nullptr;
        }
    }
    routeText();
    routeWheel();

    for (Canvas* c : canvasesBottomFirst(canvases_)) applyVerticalLayouts(c->gameObject());
    // Focus is looked up again because Enter or Tab may have ended the editing during routeText.
    if (pump_) pump_->setTextInput(focusedField() != nullptr);
}

void UISystem::routeText() {
    Engine& engine = Engine::current();
    const auto& texts = input::frameText(engine);
    const auto& keys = input::frameKeys(engine);
    if (texts.empty() && keys.empty()) return;
    UIInputField* field = focusedField();
    if (!field) return;
    for (const std::string& t : texts) field->insertText(t);
    for (const input::KeyEvent& k : keys) {
        // A step longer than a line of text, which relies on moveCaret to stop at the ends. It is
        // about half the int range, so adding a caret position to it does not overflow.
        constexpr int kFar = 1 << 30;
        switch (k.key) {
        case input::Key::Backspace: field->backspace(); break;
        case input::Key::Delete: field->deleteForward(); break;
        case input::Key::Left: field->moveCaret(-1, k.shift); break;
        case input::Key::Right: field->moveCaret(1, k.shift); break;
        case input::Key::Home: field->moveCaret(-kFar, k.shift); break;
        case input::Key::End: field->moveCaret(kFar, k.shift); break;
        case input::Key::SelectAll: field->selectAll(); break;
        case input::Key::Copy:
            // A password never leaves its field.
            if (field->contentType != InputContent::Password && !field->selectedText().empty())
                setClipboard(field->selectedText());
            break;
        case input::Key::Cut:
            if (field->contentType != InputContent::Password && !field->selectedText().empty()) {
                setClipboard(field->selectedText());
                field->backspace();
            }
            break;
        case input::Key::Paste: field->insertText(clipboard()); break;
        case input::Key::Enter:
        case input::Key::Tab: field->blur(); break;
        }
        // Once Enter or Tab has blurred the field, the frame's remaining keys must not edit it.
        if (!field->focused()) break;
    }
}

void UISystem::routeWheel() {
    float notches = input::frameWheel(Engine::current());
    if (notches == 0) return;
    GameObject* hit = graphicAt(Input::pointerPosition());
    UIScrollView* view = hit ? hit->getComponentInParent<UIScrollView>() : nullptr;
    if (!view || !view->isActiveAndEnabled()) return;
    // Wheel up (away from the user) shows what is above / to the left.
    if (view->vertical) view->scrollBy(-notches * view->scrollSensitivity);
    else if (view->horizontal) view->scrollByHorizontal(-notches * view->scrollSensitivity);
}

void UISystem::sceneUnloaded() {
    if (pump_) pump_->setTextInput(false);
}

}  // namespace ui
}  // namespace eb

