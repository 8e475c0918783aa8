#pragma once
// FindNewWhiteBallPosition: another way to put the cue ball back, for a scene
// that binds it to a control. A probe of the cue ball's size starts at the
// centre spot and moves left a step per frame while it overlaps an object
// ball; at the first free spot the cue ball is put there, in play and
// visible, with the hand marker over it. The match flow itself re-spots with
// CueController::getNewWhiteBallPosition.
#include "platform/engine.h"

namespace eb::game {

class FindNewWhiteBallPosition : public Behaviour {
public:
    GameObject* ballHand = nullptr;
    bool triggerCollides = true;     // an object ball overlaps the probe
    bool findNew = false;            // a search is under way
    Vec3 newPos;

    void Update() override;
    void OnTriggerEnter(Collider& other) override;
    void OnTriggerExit(Collider& other) override;

    void findNewPosition();

    static constexpr float kStep = 0.1f;

private:
    bool overlapsObjectBall() const;
};

}  // namespace eb::game
