/*
 * Shapes progress values with easing curves and reads four-component values out of keyed animation
 * tracks. sampleTrack finds the two keys around a time, turns the position between them into a
 * fraction, bends it with ease and blends the components by the result. Neither function keeps
 * state between calls.
 */
#include "engine/ui/tween.h"

#include <algorithm>
#include <cmath>

namespace eb::ui {

float ease(Ease curve, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    switch (curve) {
    case Ease::Linear: return t;
    case Ease::InQuad: return t * t;
    case Ease::OutQuad: return t * (2 - t);
    case Ease::InOutQuad: return t < 0.5f ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
    case Ease::OutBack: {
        constexpr float c1 = 1.70158f, c3 = c1 + 1;
        float u = t - 1;
        return 1 + c3 * u * u * u + c1 * u * u;
    }
    case Ease::OutBounce: {
        constexpr float n = 7.5625f, d = 2.75f;
        if (t < 1 / d) return n * t * t;
        if (t < 2 / d) { t -= 1.5f / d; return n * t * t + 0.75f; }
        if (t < 2.5f / d) { t -= 2.25f / d; return n * t * t + 0.9375f; }
        t -= 2.625f / d;
        return n * t * t + 0.984375f;
    }
    }
    return t;
}

bool sampleTrack(const AnimationTrack& track, float time, float out[4]) {
    const auto& keys = track.keys;
    if (keys.empty()) return false;
    auto copy = [&](const AnimationTrack::Key& k) { std::copy(k.v, k.v + 4, out); };
    if (time <= keys.front().time) { copy(keys.front()); return true; }
    if (time >= keys.back().time) { copy(keys.back()); return true; }
    // First key later than `time` (keys are kept sorted by Animator::addClip).
    auto it = std::upper_bound(keys.begin(), keys.end(), time,
                               [](float t, const AnimationTrack::Key& k) { return t < k.time; });
    const auto& b = *it;
    const auto& a = *(it - 1);
    float span = b.time - a.time;
    // The curve comes from the later key. With keys at 1 and 3 and InQuad on the second, time 1.5
    // gives 0.5 / 2 = 0.25, eased to 0.0625, so out lies a sixteenth of the way along.
    float u = span > 0 ? ease(b.ease, (time - a.time) / span) : 1.0f;
    for (int i = 0; i < 4; ++i) out[i] = a.v[i] + (b.v[i] - a.v[i]) * u;
    return true;
}

}  // namespace eb::ui
