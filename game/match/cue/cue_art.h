#pragma once
// Pictures of the shot controls, drawn by the program: the cue sticks (one
// design per cue index), the power bar's panel, track and handle, the markers
// of the spin selector and the wrong-ball marker. Pictures are RGBA, top row first.
#include "platform/engine.h"

namespace eb::game::cue {

// Number of cue designs; the cue index picks one (higher indices wrap).
inline constexpr int kCueDesigns = 8;

// A cue lying along +x, tip at the right end. Its height is the butt's; the
// tip is 43% of it.
Texture cueTexture(int design);
// The soft shadow of a cue, same proportions.
Texture cueShadowTexture();

// The power bar's rounded panel (dark, with a light rim).
Texture powerPanelTexture();
// The track's power gradient: green at the top (no power) to red at the bottom.
Texture powerTrackTexture();
// The handle: a rounded metal grip with ridges.
Texture powerHandleTexture();

// A round marker: filled disc of `fill` with a rim of `rim` (spin points).
Texture markerTexture(Color fill, Color rim);
// The wrong-ball marker: a red ring with a slash.
Texture wrongBallTexture();
// A soft round shadow (black, alpha falling to the rim).
Texture softDiscTexture();

}  // namespace eb::game::cue
