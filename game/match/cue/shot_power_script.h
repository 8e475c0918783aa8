#pragma once
// ShotPowerScript: the power bar beside the table. Its handle is dragged down
// from its rest position towards posEnd (power 1..50); the table cue retreats
// while it is pulled, and the release arms the shot in the CueController.
// Sits on the bar's track object, which carries the collider that takes the
// pointer. Handle positions are local to the bar (whose frame is unscaled and
// unrotated), so the bar may slide in and out without disturbing them.
#include "platform/engine.h"

namespace eb::game {

class CueController;

class ShotPowerScript : public Behaviour {
public:
    CueController* cueScript = nullptr;
    GameObject* shotColorIndicator = nullptr;   // sprite whose grey level follows the pull
    Color initColor;
    GameObject* posEnd = nullptr;               // bottom end of the travel (full power)
    bool mouseDown = false;
    GameObject* cue = nullptr;                  // the handle
    GameObject* cueMain = nullptr;              // the cue on the table
    GameObject* cueMainMoveTo = nullptr;        // where the table cue retreats to
    Vec3 initialPos;                            // the handle's rest position
    float initYPos = 0;                         // pointer world y at the press
    GameObject* mainObject = nullptr;           // the bar's panel with its animator
    bool deactivateDone = false;
    Vec3 initMainCuePos;
    Vec3 initMainCouPositionDetector;

    void Start() override;
    void Update() override;
    void OnPointerDown(const PointerEvent& e) override;
    void OnPointerUp(const PointerEvent& e) override;

    void resetCue();
    void deactivate();

    // The steps of the three pointer moments, with the pointer's world y given;
    // the hooks above call them with the real pointer.
    void press(float pointerWorldY);
    void drag(float pointerWorldY);
    void release();

private:
    void setIndicatorColor();
    void playPanel(const char* state);
};

}  // namespace eb::game
