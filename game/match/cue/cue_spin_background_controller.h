#pragma once
// The dark backdrop behind the open large spin ball; its box collider keeps
// presses off the table while the selector is open, and its animations switch
// the collider on and off.
#include "platform/engine.h"

namespace eb::game {

class SpinController;

class CueSpinBackgroundController : public Behaviour {
public:
    BoxCollider* coll = nullptr;
    SpinController* spinController = nullptr;  // closed by a tap on the backdrop

    void Awake() override;
    void OnPointerUp(const PointerEvent& e) override;
    void enableCollider();
    void disableCollider();
};

}  // namespace eb::game
