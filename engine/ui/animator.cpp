// Animator: named clips of key-framed tracks, played by state name.
#include <algorithm>
#include <cmath>

#include "engine/ui/tween.h"
#include "platform/engine.h"

namespace eb {
namespace {

void applyColor(GameObject& target, const float v[4], bool alphaOnly) {
    auto set = [&](Color& c) {
        if (alphaOnly) c.a = v[0];
        else c = Color{v[0], v[1], v[2], v[3]};
    };
    bool any = false;
    for (UIGraphic* g : target.getComponents<UIGraphic>()) { set(g->color); any = true; }
    if (!any)
        for (Renderer* r : target.getComponents<Renderer>()) set(r->color);
}

void applyTrack(GameObject& target, AnimProperty property, const float v[4]) {
    Transform& t = target.transform();
    switch (property) {
    case AnimProperty::LocalPosition: t.setLocalPosition({v[0], v[1], v[2]}); break;
    case AnimProperty::LocalScale: t.setLocalScale({v[0], v[1], v[2]}); break;
    case AnimProperty::LocalEulerZ: {
        Vec3 e = t.localEulerAngles();
        t.setLocalRotation(Quat::euler(e.x, e.y, v[0]));
        break;
    }
    case AnimProperty::Color: applyColor(target, v, false); break;
    case AnimProperty::Alpha: applyColor(target, v, true); break;
    case AnimProperty::AnchoredPosition:
        if (auto* rt = target.getComponent<RectTransform>()) rt->anchoredPosition = {v[0], v[1]};
        break;
    case AnimProperty::Active: {
        bool on = v[0] > 0.5f;
        if (target.activeSelf() != on) target.setActive(on);
        break;
    }
    }
}

}  // namespace

void Animator::addClip(AnimationClip clip) {
    for (auto& track : clip.tracks)
        std::stable_sort(track.keys.begin(), track.keys.end(),
                         [](const AnimationTrack::Key& a, const AnimationTrack::Key& b) { return a.time < b.time; });
    if (!std::isfinite(clip.duration) || clip.duration < 0) clip.duration = 0;
    auto it = std::find_if(clips_.begin(), clips_.end(), [&](const AnimationClip& c) { return c.name == clip.name; });
    if (it != clips_.end()) *it = std::move(clip);
    else clips_.push_back(std::move(clip));
}

bool Animator::hasState(const std::string& name) const {
    return std::any_of(clips_.begin(), clips_.end(), [&](const AnimationClip& c) { return c.name == name; });
}

namespace {
const AnimationClip* findClip(const std::vector<AnimationClip>& clips, const std::string& name) {
    for (auto& c : clips)
        if (c.name == name) return &c;
    return nullptr;
}

void evaluate(GameObject& self, const AnimationClip& clip, float time) {
    for (const auto& track : clip.tracks) {
        float v[4];
        if (!ui::sampleTrack(track, time, v)) continue;
        GameObject* target = &self;
        if (!track.targetPath.empty()) {
            Transform* t = self.transform().find(track.targetPath);
            if (!t) continue;   // a missing child is skipped, the rest still plays
            target = &t->gameObject();
        }
        applyTrack(*target, track.property, v);
    }
}
}  // namespace

void Animator::play(const std::string& stateName) {
    const AnimationClip* clip = findClip(clips_, stateName);
    if (!clip) {
        log::warn("Animator on '" + gameObject().name() + "': no state '" + stateName + "'");
        return;
    }
    current_ = stateName;
    time_ = 0;
    playing_ = true;
    // The first pose shows at once, so the object never flashes its old pose.
    evaluate(gameObject(), *clip, 0);
}

void Animator::stop() { playing_ = false; }

bool Animator::isPlaying() const { return playing_; }

float Animator::normalizedTime() const {
    const AnimationClip* clip = findClip(clips_, current_);
    if (!clip) return 0;
    if (clip->duration <= 0) return playing_ ? 0.0f : 1.0f;
    return std::clamp(time_ / clip->duration, 0.0f, 1.0f);
}

void Animator::Update() {
    if (!playing_) return;
    const AnimationClip* clip = findClip(clips_, current_);
    if (!clip) { playing_ = false; return; }
    float dt = Time::deltaTime();
    time_ += std::isfinite(dt) && dt > 0 ? dt : 0.0f;
    if (clip->loop) {
        if (clip->duration > 0) time_ = std::fmod(time_, clip->duration);
        evaluate(gameObject(), *clip, time_);
        return;
    }
    if (time_ < clip->duration) {
        evaluate(gameObject(), *clip, time_);
        return;
    }
    time_ = clip->duration;
    evaluate(gameObject(), *clip, time_);
    playing_ = false;
    std::string ended = current_;
    // Copy: a listener may add listeners or play another state.
    auto listeners = onClipEnd;
    for (auto& f : listeners)
        if (f) f(ended);
}

}  // namespace eb
