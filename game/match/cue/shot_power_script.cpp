#include "game/match/cue/shot_power_script.h"

#include "game/link/match_link.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/cue/cue_math.h"
#include "game/match/state/game_manager.h"

namespace eb::game {
namespace {

float pointerWorldY() {
    Camera* camera = Camera::main();
    return camera ? camera->screenToWorldPoint(Input::pointerPosition(), 0).y : 0.0f;
}

void setColor(GameObject* object, Color c) {
    if (!object) return;
    if (auto* sprite = object->getComponent<SpriteRenderer>()) sprite->color = c;
    else if (auto* renderer = object->getComponent<Renderer>()) renderer->color = c;
}

Color colorOf(GameObject* object) {
    if (!object) return {};
    if (auto* renderer = object->getComponent<Renderer>()) return renderer->color;
    return {};
}

}  // namespace

void ShotPowerScript::Start() {
    if (!cueScript)
        if (GameObject* white = findObject("WhiteBall", true)) cueScript = white->getComponent<CueController>();
    if (cue) initialPos = cue->transform().localPosition();
    setIndicatorColor();
    initColor = colorOf(shotColorIndicator);
    playPanel(GameManager::Instance().roomOwner ? "MakeVisible" : "ShotPowerAnimation");
}

void ShotPowerScript::playPanel(const char* state) {
    if (!mainObject) return;
    if (auto* animator = mainObject->getComponent<Animator>()) animator->play(state);
}

void ShotPowerScript::setIndicatorColor() {
    if (!shotColorIndicator || !cue) return;
    float grey = cue::powerIndicatorGrey(cue->transform().localPosition().y, initialPos.y);
    Color c = colorOf(shotColorIndicator);
    setColor(shotColorIndicator, {grey, grey, grey, c.a});
}

void ShotPowerScript::OnPointerDown(const PointerEvent& e) { press(e.worldPosition.y); }

void ShotPowerScript::press(float pointerY) {
    // A release less than half a second ago must not end this new press.
    cancelInvoke("deactivate");
    mouseDown = true;
    initYPos = pointerY;
    deactivateDone = false;
    if (cueMain) initMainCuePos = cueMain->transform().position();
    if (cueMainMoveTo) initMainCouPositionDetector = cueMainMoveTo->transform().position();
    if (GameObject* hand = GameManager::Instance().ballHand) hand->setActive(false);
}

void ShotPowerScript::Update() {
    if (mouseDown && !deactivateDone && cueScript && cueScript->isServer) drag(pointerWorldY());
}

void ShotPowerScript::drag(float pointerY) {
    if (!cue) return;
    float endY = posEnd ? posEnd->transform().localPosition().y : initialPos.y;
    Vec3 h = cue->transform().localPosition();
    h.y = cue::powerHandleY(initialPos.y, endY, initYPos, pointerY);
    cue->transform().setLocalPosition(h);
    if (cueMain) {
        cueMain->transform().setPosition(
            cue::cueRetreatPosition(initMainCuePos, initMainCouPositionDetector, initialPos.y, h.y));
        if (!GameManager::Instance().offlineMode) MatchLink::send(8, cueMain->transform().position());
    }
    setIndicatorColor();
}

void ShotPowerScript::OnPointerUp(const PointerEvent&) { release(); }

void ShotPowerScript::release() {
    auto& gm = GameManager::Instance();
    cancelInvoke("deactivate");
    invoke("deactivate", 0.5f, [this] { deactivate(); });
    deactivateDone = true;
    if (gm.stopTimer || !cueScript || !cueScript->isServer) {
        resetCue();
        return;
    }
    float endY = posEnd ? posEnd->transform().localPosition().y : initialPos.y;
    float handleY = cue ? cue->transform().localPosition().y : initialPos.y;
    cueScript->armShot(cue::powerSteps(handleY, initialPos.y, endY));
    if (cueScript->steps >= 1) {
        playPanel("ShotPowerAnimation");
        if (cueMain)
            for (auto* r : cueMain->getComponentsInChildren<SpriteRenderer>(true)) r->setEnabled(false);   // the table cue's picture
    }
    if (cue) cue->transform().setLocalPosition(initialPos);
    if (cueMain) cueMain->transform().setPosition(initMainCuePos);
    setColor(shotColorIndicator, initColor);
}

void ShotPowerScript::resetCue() {
    if (!mouseDown) return;
    if (cue) {
        Vec3 h = cue->transform().localPosition();
        h.y = initialPos.y;
        cue->transform().setLocalPosition(h);
    }
    if (cueMain) cueMain->transform().setPosition(initMainCuePos);
    setColor(shotColorIndicator, initColor);
}

void ShotPowerScript::deactivate() { mouseDown = false; }

}  // namespace eb::game
