#pragma once
// Colours a masking sprite of the cue with the camera's background colour.
#include "platform/engine.h"

namespace eb::game {

class CueHideSetColor : public Behaviour {
public:
    void Start() override;
};

}  // namespace eb::game
