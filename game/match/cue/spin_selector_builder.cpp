// The spin selector: a small cue-ball icon at the right edge whose red dot
// shows the chosen point of impact; a press on it dims the table and opens a
// large cue ball on which the dot is dragged.
#include "game/match/cue/cue_art.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/cue/cue_math.h"
#include "game/match/cue/cue_spin_background_controller.h"
#include "game/match/cue/cue_spin_show.h"
#include "game/match/cue/shot_controls_builder.h"
#include "game/match/cue/spin_controller.h"
#include "platform/engine.h"

namespace eb::game {
namespace {

// Drawing of a cue ball in the selector's own units (radius kSpinBigRadius):
// the ball, a cross and a ring to aim by, and the red marker.
GameObject& addSelectorBall(Engine& engine, Transform& parent, int order, const char* markerName) {
    using namespace layout;
    GameObject& ballObject = engine.createObject("Ball", &parent);
    auto& ball = ballObject.addComponent<SphereRenderer>();
    ball.ballNumber = -1;
    ball.radius = kSpinBigRadius;
    ball.color = Color::rgb(246, 244, 236);
    ball.sortingOrder = order;

    const float front = -kSpinBigRadius - 0.02f;
    auto addLine = [&](const char* name, std::vector<Vec3> points, bool loop) {
        GameObject& o = engine.createObject(name, &parent);
        auto& line = o.addComponent<LineRenderer>();
        line.points = std::move(points);
        line.loop = loop;
        line.useWorldSpace = false;
        line.width = 0.03f;
        line.color = {0.55f, 0.58f, 0.62f, 0.7f};
        line.sortingOrder = order + 1;
    };
    addLine("CrossX", {{-kSpinBigRadius * 0.9f, 0, front}, {kSpinBigRadius * 0.9f, 0, front}}, false);
    addLine("CrossY", {{0, -kSpinBigRadius * 0.9f, front}, {0, kSpinBigRadius * 0.9f, front}}, false);
    std::vector<Vec3> ring;
    for (int i = 0; i < 48; ++i) {
        float a = float(i) * 360.0f / 48.0f * kDeg2Rad;
        ring.push_back({std::sin(a) * cue::kSpinMarkerRadius, std::cos(a) * cue::kSpinMarkerRadius, front});
    }
    addLine("Reach", std::move(ring), true);

    GameObject& marker = engine.createObject(markerName, &parent);
    marker.transform().setLocalPosition({0, 0, front - 0.05f});
    auto& dot = marker.addComponent<SpriteRenderer>();
    dot.sprite = Sprite::fromTexture(cue::markerTexture(Color::rgb(220, 30, 30), Color::rgb(255, 255, 255)));
    dot.size = {0.5f, 0.5f};
    dot.sortingOrder = order + 2;
    return marker;
}

AnimationClip scaleClip(const char* name, float from, float to, float seconds, Ease ease, bool activeAtStart, bool activeAtEnd) {
    AnimationClip clip;
    clip.name = name;
    clip.duration = seconds;
    AnimationTrack scale;
    scale.targetPath = "cueSpinBallBig";
    scale.property = AnimProperty::LocalScale;
    scale.keys.push_back({0, {from, from, from, 0}, Ease::Linear});
    scale.keys.push_back({seconds, {to, to, to, 0}, ease});
    AnimationTrack active;
    active.targetPath = "cueSpinBallBig";
    active.property = AnimProperty::Active;
    active.keys.push_back({0, {activeAtStart ? 1.0f : 0.0f, 0, 0, 0}, Ease::Linear});
    active.keys.push_back({seconds, {activeAtEnd ? 1.0f : 0.0f, 0, 0, 0}, Ease::Linear});
    clip.tracks.push_back(scale);
    clip.tracks.push_back(active);
    return clip;
}

AnimationClip alphaClip(const char* name, float from, float to, float seconds) {
    AnimationClip clip;
    clip.name = name;
    clip.duration = seconds;
    AnimationTrack alpha;
    alpha.property = AnimProperty::Alpha;
    alpha.keys.push_back({0, {from, 0, 0, 0}, Ease::Linear});
    alpha.keys.push_back({seconds, {to, 0, 0, 0}, Ease::OutQuad});
    clip.tracks.push_back(alpha);
    return clip;
}

}  // namespace

SpinController& buildSpinSelector(Engine& engine, CueController& controller, CueSpinShow** iconOut) {
    using namespace layout;
    const float iconScale = kSpinIconRadius / kSpinBigRadius;

    // The small icon.
    GameObject& icon = engine.createObject("CueSpinSmall");
    icon.setLayer(kControlsLayer);
    icon.transform().setPosition(kSpinIcon);
    auto& iconCollider = icon.addComponent<SphereCollider>();
    iconCollider.setRadius(kSpinIconRadius * 1.2f);
    GameObject& iconShadow = engine.createObject("Shadow", &icon.transform());
    iconShadow.transform().setLocalPosition({0.05f, -0.06f, 0.6f});
    auto& shadow = iconShadow.addComponent<SpriteRenderer>();
    shadow.sprite = Sprite::fromTexture(cue::softDiscTexture());
    shadow.size = {kSpinIconRadius * 2.6f, kSpinIconRadius * 2.6f};
    shadow.sortingOrder = 34;
    GameObject& iconBall = engine.createObject("CueSpinIconBall", &icon.transform());
    iconBall.transform().setLocalScale({iconScale, iconScale, iconScale});
    GameObject& circle2 = addSelectorBall(engine, iconBall.transform(), 35, "circle2");

    // The backdrop.
    GameObject& backdrop = engine.createObject("CueSpinBackground");
    backdrop.setLayer(kControlsLayer);
    backdrop.transform().setPosition({kSpinBig.x, kSpinBig.y, kBackdropZ});
    auto& dim = backdrop.addComponent<SpriteRenderer>();
    dim.sprite = Sprite::fromTexture(Texture::solid({1, 1, 1, 1}));
    dim.size = {40, 30};
    dim.color = {0, 0, 0, 0};
    dim.sortingOrder = 40;
    auto& backdropBox = backdrop.addComponent<BoxCollider>();
    backdropBox.setSize({40, 30, 0.1f});
    backdropBox.setEnabled(false);
    auto& backdropAnimator = backdrop.addComponent<Animator>();
    backdropAnimator.addClip(alphaClip("ChangeAlpha", 0, 0.72f, 0.25f));
    backdropAnimator.addClip(alphaClip("ChangeAlphaBackwards", 0.72f, 0, 0.2f));
    auto& backdropControl = backdrop.addComponent<CueSpinBackgroundController>();
    backdropControl.coll = &backdropBox;
    CueSpinBackgroundController* control = &backdropControl;
    backdropAnimator.onClipEnd.push_back([control](const std::string& state) {
        if (state == "ChangeAlpha") control->enableCollider();
        else if (state == "ChangeAlphaBackwards") control->disableCollider();
    });

    // The large ball: its animator on a holder, the ball itself (collider,
    // SpinController) switched on by the opening animation.
    GameObject& holder = engine.createObject("CueSpinBig");
    holder.transform().setPosition(kSpinBig);
    auto& bigAnimator = holder.addComponent<Animator>();
    bigAnimator.addClip(scaleClip("CueSpinFade", 0.2f, 1.0f, 0.28f, Ease::OutBack, true, true));
    bigAnimator.addClip(scaleClip("CueSpinFadeOut", 1.0f, 0.2f, 0.18f, Ease::InQuad, true, false));
    GameObject& big = engine.createObject("cueSpinBallBig", &holder.transform());
    big.setLayer(kControlsLayer);
    auto& bigCollider = big.addComponent<SphereCollider>();
    bigCollider.setRadius(kSpinBigRadius);
    GameObject& circle1 = addSelectorBall(engine, big.transform(), 50, "circle1");

    auto& spin = big.addComponent<SpinController>();
    spin.circle1 = &circle1;
    spin.circle2 = &circle2;
    spin.cueControllerScript = &controller;
    spin.blackRect = &backdrop;
    spin.bigBallAnimator = &bigAnimator;
    spin.takeRestPositions();
    big.setActive(false);
    backdropControl.spinController = &spin;

    auto& show = icon.addComponent<CueSpinShow>();
    show.bigCueSpin = &big;
    show.blackRect = &backdrop;
    show.anim = &bigAnimator;
    show.anim2 = &backdropAnimator;
    show.cueControllerScript = &controller;

    controller.cueSpinObject = &big;
    if (iconOut) *iconOut = &show;
    return spin;
}

}  // namespace eb::game
