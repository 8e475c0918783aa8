#pragma once
// Easing curves and key sampling for animation tracks.
#include "platform/engine.h"

namespace eb::ui {

// Maps t in [0, 1] through the curve (0 -> 0, 1 -> 1; OutBack overshoots).
float ease(Ease curve, float t);

// Value of a track at `time`: before the first key the first value, after the
// last key the last value; between two keys the later key's ease shapes the
// move from the earlier value to the later one. False for a track without keys.
bool sampleTrack(const AnimationTrack& track, float time, float out[4]);

}  // namespace eb::ui
