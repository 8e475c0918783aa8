#include "game/match/cue/cue_spin_show.h"

#include "game/match/cue/cue_controller.h"

namespace eb::game {

void CueSpinShow::OnPointerDown(const PointerEvent&) { show(); }

void CueSpinShow::show() {
    if (!cueControllerScript)
        if (GameObject* white = findObject("WhiteBall", true)) cueControllerScript = white->getComponent<CueController>();
    if (!cueControllerScript || !cueControllerScript->isServer || cueControllerScript->shotMyTurnDone) return;
    cueControllerScript->spinShowed = true;
    if (anim) anim->play("CueSpinFade");
    if (anim2) anim2->play("ChangeAlpha");
}

}  // namespace eb::game
