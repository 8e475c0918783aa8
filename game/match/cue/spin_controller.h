#pragma once
// SpinController: the large cue ball ("cueSpinBallBig") on which the player
// drags a marker to the point where the cue should strike; the small icon's
// marker mirrors it. Leaves the spin in CueController::trickShotAdd.
#include "platform/engine.h"

namespace eb::game {

class CueController;

class SpinController : public Behaviour {
public:
    GameObject* circle1 = nullptr;       // marker on the large ball
    GameObject* circle2 = nullptr;       // marker on the small icon
    bool mouseDown = false;
    Vec3 initialPosStart;                // circle2's local rest position
    Vec3 initialPos;                     // circle1's world position at the press
    Vec3 initialPosCircle2;              // circle2's local position at the press
    bool firstTouchDone = false;
    CueController* cueControllerScript = nullptr;
    GameObject* blackRect = nullptr;     // the backdrop (box collider and animator)
    Animator* bigBallAnimator = nullptr; // "CueSpinFade" / "CueSpinFadeOut"
    Vec3 localPosInit;                   // circle1's local rest position
    bool fT = false;
    Vec3 centerStart;                    // the large ball's centre, taken at the first press

    void Awake() override;
    void Update() override;
    void OnPointerDown(const PointerEvent& e) override;
    void OnPointerUp(const PointerEvent& e) override;

    // Takes the markers' rest positions (at creation; Awake does it unless the
    // builder already has, as the large ball starts switched off).
    void takeRestPositions();
    void hideController();
    void resetPositions();
    void changePositionOpponent(Vec3 pos);

    // One frame of a drag with the pointer at world point p (x, y).
    void dragTo(Vec3 p);
    void press();

private:
    CueController* controller();
    bool restTaken_ = false;
};

}  // namespace eb::game
