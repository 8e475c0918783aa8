// CueController, the strike: the shot step, which turns an armed power-bar
// release into an impulse at the point of impact, and the first-contact
// correction, which lands the first contact of an aimed shot on the circle.
#include <cmath>

#include "game/link/match_link.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/cue/cue_math.h"
#include "game/match/state/game_manager.h"
#include "game/match/table/table_layout.h"

#if __has_include("game/presentation/game_controller_script.h")
#include "game/presentation/game_controller_script.h"
#endif

namespace eb::game {
namespace {

// The players' panel stops its clock warning when a shot is struck or replayed.
template <class Panel>
void stopPanelSound(Panel* panel) {
    if constexpr (requires { panel->stopSound(); })
        if (panel) panel->stopSound();
}

}  // namespace

void CueController::FixedUpdate() {
    fixFirstContact();
    replayStep();
    shotStep();
}

void CueController::armShot(int power) {
    steps = power;
    if (power >= 1) {
        shouldShot = true;
        startShoot = true;
    }
}

void CueController::playStrikeSound(Vec3 f) {
    if (audioSources.empty() || !audioSources.back()) return;
    AudioSource& strike = *audioSources.back();
    strike.volume = (std::fabs(f.x) + std::fabs(f.y) + std::fabs(f.z)) / 1.8f;
    strike.play();
}

void CueController::stopClockSound() {
    stopPanelSound(gameControllerScript ? gameControllerScript : GameManager::Instance().gameControllerScript);
}

void CueController::shotStep() {
    auto& gm = GameManager::Instance();
    if (!gm.opponentActive || gm.stopTimer || !shouldShot || steps < 1 || !isServer) return;
    if (!myRigidbody || !posDetector) return;
    shotMyTurnDone = true;
    for (GameObject* ball : gm.balls)
        if (ball)
            if (auto* body = ball->getComponent<Rigidbody>()) body->setMaxAngularVelocity(table::kMaxAngularVelocity);
    opponentBallsStoped = false;
    myRigidbody->setVelocity({0, 0, 0});

    // The direction is taken in the table plane, so that the cue's own depth
    // never shortens it (and with it the strength of the shot).
    Vec3 p = transform().position();
    Vec3 u = cue::aimDirection(p, posDetector->transform().position());
    Vec3 impact = p + cue::impactOffset(trickShotAdd, u);

    // The cue ball travels on the shot layer only for a shot aimed at an
    // allowed ball; every other shot starts on its normal layer, even if the
    // previous shot stopped short of its ball.
    gameObject().setLayer(ballCollideFirst ? table::kLayerCueBallShot : table::kLayerCueBall);
    initShotPos = p;
    circleShotPos = circle ? circle->transform().position() : endPosition;
    shotDirection = u;

    Vec3 f = cue::shotImpulse(u, steps, gm.cuePower);
    playStrikeSound(f);
    stopClockSound();
    myRigidbody->addForceAtPosition(f, impact, ForceMode::Impulse);

    ballsInMovement = true;
    gm.hasCueInHand = false;
    if (!gm.offlineMode) MatchLink::send(0, std::vector<Vec3>{f, impact});
    if (targetLine) targetLine->setActive(false);
    gm.stopTimer = true;
    dataSent = true;
    shouldShot = false;
}

void CueController::fixFirstContact() {
    if (gameObject().layer() != table::kLayerCueBallShot) return;
    // A shot that stopped short of its ball (or ended) leaves the shot layer.
    if (!ballsInMovement || !ballCollideFirst) {
        gameObject().setLayer(table::kLayerCueBall);
        return;
    }
    Vec3 now = transform().position();
    float d = Vec3::distance(initShotPos, now);
    RaycastHit hit;
    if (d <= 0 || !Physics::sphereCast(initShotPos, radius, shotDirection, hit, d, layerMask)) {
        if (myRigidbody && myRigidbody->velocity().sqrLength() == 0 && myRigidbody->angularVelocity().sqrLength() == 0)
            gameObject().setLayer(table::kLayerCueBall);
        return;
    }
    GameObject* other = hit.gameObject();
    if (!other || other->tag() == gameObject().tag() || !hit.collider || hit.collider->isTrigger()) return;
    log::info("fix pos");
    transform().setPosition({circleShotPos.x, circleShotPos.y, now.z});
    gameObject().setLayer(table::kLayerCueBall);
}

}  // namespace eb::game
