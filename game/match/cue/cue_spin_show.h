#pragma once
// The small spin icon: a press opens the large ball for the shooter who has
// not yet shot in this turn.
#include "platform/engine.h"

namespace eb::game {

class CueController;

class CueSpinShow : public Behaviour {
public:
    GameObject* bigCueSpin = nullptr;
    GameObject* blackRect = nullptr;
    Animator* anim = nullptr;            // the large ball's
    Animator* anim2 = nullptr;           // the backdrop's
    CueController* cueControllerScript = nullptr;

    void OnPointerDown(const PointerEvent& e) override;
    void show();
};

}  // namespace eb::game
