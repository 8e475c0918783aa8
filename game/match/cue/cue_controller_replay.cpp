// CueController, the watching device's replay: received snapshots are queued;
// once 20 have arrived the replay applies one every 16 physics steps and lets
// the local physics run between two, so the watching table stays a fixed 20
// snapshots behind the shooting one.
#include "game/match/cue/cue_controller.h"
#include "game/match/state/game_manager.h"

namespace eb::game {

void CueController::receiveShotStart(Vec3 impulse) {
    multiFirstShotPower = impulse;
    firstShotDone = false;
    multiplayerDataArray.clear();
}

void CueController::receiveSnapshot(BallSnapshot snapshot) {
    multiplayerDataArray.push_back(std::move(snapshot));
    counterFixPositionMulti += 1;
    GameManager::Instance().stopTimer = true;
    if (counterFixPositionMulti == kReplayBuffer) {
        startMovement = true;
        opponentShotStart = true;
        setCuePictureShown(false);
        if (targetLine) targetLine->setActive(false);
        canCount = true;
        ballsInMovement = true;
        log::info("AAAA");
    }
}

void CueController::receiveFinalSnapshot(BallSnapshot snapshot) {
    counterFixPositionMulti = 0;
    shootersFinalSnapshot = snapshot;
    multiplayerDataArray.push_back(std::move(snapshot));
}

void CueController::clearReplay() {
    multiplayerDataArray.clear();
    startMovement = false;
}

void CueController::replayStep() {
    if (!startMovement) return;
    if (!firstShotDone) {
        firstShotDone = true;
        playStrikeSound(multiFirstShotPower);
        stopClockSound();
        return;
    }
    if (fixedCounter == 1) {
        if (multiplayerDataArray.empty()) {
            startMovement = false;
        } else {
            BallSnapshot snapshot = std::move(multiplayerDataArray.front());
            multiplayerDataArray.pop_front();
            if (snapshot.size() >= 3 && !isServer) {
                const auto& balls = GameManager::Instance().balls;
                for (std::size_t k = 0; k < balls.size() && 3 * k + 2 < snapshot.size(); ++k) {
                    GameObject* ball = balls[k];
                    if (!ball) continue;
                    if (auto* body = ball->getComponent<Rigidbody>()) {
                        body->setVelocity(snapshot[3 * k + 1]);
                        body->setAngularVelocity(snapshot[3 * k + 2]);
                    }
                    ball->transform().setPosition(snapshot[3 * k]);
                }
            }
        }
    }
    if (canCount) {
        fixedCounter += 1;
        if (fixedCounter > 15) fixedCounter = 0;
    }
}

}  // namespace eb::game
