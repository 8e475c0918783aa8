// Buttons and toggles: press, release inside to act; a press that turns into
// a drag inside a scroll view is handed to the scroll view instead.
#include <cmath>

#include "engine/ui/widget_util.h"
#include "platform/engine.h"

namespace eb {
namespace {

// Forwards a drag to the surrounding scroll view once it has travelled far
// enough (the press is then given up); returns true once it is the scroll
// view's drag.
bool handOverDrag(Component& self, float& travelled, const PointerEvent& e, bool& pressed) {
    UIScrollView* scroll = ui::enclosingScrollView(self.gameObject());
    if (!scroll) return false;
    float threshold = ui::dragThreshold();
    bool handedOver = travelled >= threshold;
    travelled += e.delta.length();
    if (handedOver) {
        scroll->OnPointerDrag(e);
        return true;
    }
    if (travelled < threshold) return false;
    pressed = false;
    PointerEvent start = e;
    start.delta = {};
    scroll->OnPointerDown(start);
    scroll->OnPointerDrag(e);
    return true;
}

void finishHandOver(Component& self, float travelled, const PointerEvent& e) {
    if (travelled < ui::dragThreshold()) return;
    if (UIScrollView* scroll = ui::enclosingScrollView(self.gameObject())) scroll->OnPointerUp(e);
}

}  // namespace

void UIButton::click() {
    if (!interactable || !isActiveAndEnabled()) return;
    ui::notifyAll("UIButton.onClick", onClick);
}

void UIButton::OnPointerDown(const PointerEvent&) {
    dragged_ = 0;
    pressed_ = interactable;
}

void UIButton::OnPointerDrag(const PointerEvent& e) { handOverDrag(*this, dragged_, e, pressed_); }

void UIButton::OnPointerUp(const PointerEvent& e) {
    bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed) {
        if (interactable && ui::pointerInside(gameObject(), e.screenPosition)) click();
    } else {
        finishHandOver(*this, dragged_, e);
    }
    dragged_ = 0;
}

void UIButton::Update() {
    if (!interactable) pressed_ = false;
}

void UIToggle::setIsOn(bool on) {
    if (checkmark && checkmark->activeSelf() != on) checkmark->setActive(on);
    if (on == isOn_) return;
    isOn_ = on;
    if (on && group) {
        for (UIToggle* other : ui::allComponents<UIToggle>(engine()))
            if (other != this && other->group == group && other->isOn_) other->setIsOn(false);
    }
    ui::notifyAll("UIToggle.onValueChanged", onValueChanged, on);
}

void UIToggle::OnPointerDown(const PointerEvent&) {
    dragged_ = 0;
    pressed_ = interactable;
}

void UIToggle::OnPointerDrag(const PointerEvent& e) { handOverDrag(*this, dragged_, e, pressed_); }

void UIToggle::OnPointerUp(const PointerEvent& e) {
    bool wasPressed = pressed_;
    pressed_ = false;
    if (!wasPressed) {
        finishHandOver(*this, dragged_, e);
        dragged_ = 0;
        return;
    }
    dragged_ = 0;
    if (!interactable || !isActiveAndEnabled() || !ui::pointerInside(gameObject(), e.screenPosition)) return;
    // In a group that must keep one toggle on, tapping the one that is on does nothing.
    if (isOn_ && group && !group->allowSwitchOff) return;
    setIsOn(!isOn_);
}

void UIToggle::Update() {
    if (checkmark && checkmark->activeSelf() != isOn_) checkmark->setActive(isOn_);
    if (!interactable) pressed_ = false;
}

}  // namespace eb
