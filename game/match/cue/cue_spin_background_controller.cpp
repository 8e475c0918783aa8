#include "game/match/cue/cue_spin_background_controller.h"

#include "game/match/cue/spin_controller.h"

namespace eb::game {

void CueSpinBackgroundController::Awake() {
    if (!coll) coll = gameObject().getComponent<BoxCollider>();
}

void CueSpinBackgroundController::OnPointerUp(const PointerEvent&) {
    if (spinController) spinController->hideController();
}

void CueSpinBackgroundController::enableCollider() {
    if (coll) coll->setEnabled(true);
}

void CueSpinBackgroundController::disableCollider() {
    if (coll) coll->setEnabled(false);
}

}  // namespace eb::game
