#include "game/match/cue/shot_controls_builder.h"

#include <algorithm>

#include "game/match/cue/circle_line_renderer.h"
#include "game/match/cue/cue_art.h"
#include "game/match/cue/cue_controller.h"
#include "game/match/cue/cue_math.h"
#include "game/match/cue/cue_spin_show.h"
#include "game/match/cue/shot_power_script.h"
#include "game/match/cue/spin_controller.h"
#include "game/match/state/game_manager.h"
#include "game/match/table/table_layout.h"
#include "platform/engine.h"

namespace eb::game {
namespace {

float ballRadiusOf(GameObject& ball) {
    auto* sphere = ball.getComponent<SphereCollider>();
    float r = sphere ? sphere->radius() : table::kBallColliderRadius;
    return r * ball.transform().lossyScale().x;
}

LineRenderer& addGuide(Engine& engine, Transform& parent, const char* name, float width, Color color, int order) {
    GameObject& o = engine.createObject(name, &parent);
    auto& line = o.addComponent<LineRenderer>();
    line.setPositionCount(2);
    line.width = width;
    line.color = color;
    line.sortingOrder = order;
    return line;
}

}  // namespace

void buildCue(Engine& engine, GameObject& whiteBall, CueController& controller) {
    using namespace layout;
    Vec3 p = whiteBall.transform().position();
    float tipX = -(ballRadiusOf(whiteBall) + kCueTipGap);

    GameObject& cueObject = engine.createObject("Cue");
    cueObject.transform().setPosition({p.x, p.y, kCueZ});

    GameObject& shadow = engine.createObject("CueShadow", &cueObject.transform());
    shadow.transform().setLocalPosition({tipX - kCueLength / 2 + 0.05f, -0.07f, 0.2f});
    auto& shadowSprite = shadow.addComponent<SpriteRenderer>();
    shadowSprite.sprite = Sprite::fromTexture(cue::cueShadowTexture());
    shadowSprite.size = {kCueLength, kCueButtWidth * 1.4f};
    shadowSprite.sortingOrder = 9;

    for (int i = 0; i < cue::kCueDesigns; ++i) controller.cueTextures.push_back(Sprite::fromTexture(cue::cueTexture(i)));
    GameObject& image = engine.createObject("CueImage", &cueObject.transform());
    image.transform().setLocalPosition({tipX - kCueLength / 2, 0, 0});
    auto& sprite = image.addComponent<SpriteRenderer>();
    int index = std::clamp(GameManager::Instance().cueIndex, 0, int(controller.cueTextures.size()) - 1);
    sprite.sprite = controller.cueTextures[std::size_t(index)];
    sprite.size = {kCueLength, kCueButtWidth};
    sprite.sortingOrder = 10;

    GameObject& detector = engine.createObject("posDetector", &cueObject.transform());
    detector.transform().setLocalPosition({-kDetectorBack, 0, 0});
    GameObject& retreat = engine.createObject("cueMainMoveTo", &cueObject.transform());
    retreat.transform().setLocalPosition({-kCueRetreat, 0, 0});

    controller.cue = &cueObject;
    controller.posDetector = &detector;
}

void buildGuideLines(Engine& engine, GameObject& whiteBall, CueController& controller) {
    GameObject& targetLine = engine.createObject("TargetLine");
    Transform& t = targetLine.transform();
    controller.targetLine = &targetLine;
    controller.lineRenderer = &addGuide(engine, t, "Line", 0.034f, {1, 1, 1, 0.9f}, 20);
    controller.lineRenderer2 = &addGuide(engine, t, "Line2", 0.026f, {1, 1, 1, 0.6f}, 20);
    controller.lineRenderer3 = &addGuide(engine, t, "Line3", 0.026f, {1, 1, 1, 0.85f}, 20);
    controller.lineRenderer2->setEnabled(false);
    controller.lineRenderer3->setEnabled(false);

    // The circle is drawn in the cue ball's own scale, so that its outline of
    // 0.95 collider radii is the ball's size on the table.
    GameObject& circle = engine.createObject("Circle", &t);
    float s = whiteBall.transform().lossyScale().x;
    circle.transform().setLocalScale({s, s, s});
    Vec3 p = whiteBall.transform().position();
    circle.transform().setPosition({p.x, p.y, cue::kLineZ});
    auto& outline = circle.addComponent<LineRenderer>();
    outline.width = 0.03f;
    outline.color = {1, 1, 1, 0.95f};
    outline.useWorldSpace = false;
    outline.sortingOrder = 21;
    auto& ring = circle.addComponent<CircleLineRenderer>();
    ring.lineRenderer = &outline;
    controller.circle = &circle;

    GameObject& wrong = engine.createObject("wrongBall", &circle.transform());
    auto& marker = wrong.addComponent<SpriteRenderer>();
    marker.sprite = Sprite::fromTexture(cue::wrongBallTexture());
    float d = 2 * table::kBallColliderRadius * 1.1f;   // local to the circle's scale
    marker.size = {d, d};
    marker.sortingOrder = 22;
    wrong.setActive(false);
    controller.wrongBall = &wrong;
}

ShotControls buildShotControls(Engine& engine, GameObject& whiteBall) {
    ShotControls out;
    // The strike sound is the last of the cue ball's own sound players.
    auto& strike = whiteBall.addComponent<AudioSource>();
    strike.clip = AudioClip::named("cue_strike");

    auto& controller = whiteBall.addComponent<CueController>();
    controller.layerMask = table::kAimLayerMask;
    buildCue(engine, whiteBall, controller);
    buildGuideLines(engine, whiteBall, controller);
    ShotPowerScript& bar = buildPowerBar(engine, controller);
    controller.ShotPowerIndicator = &bar;
    SpinController& spin = buildSpinSelector(engine, controller, &out.spinIcon);

    out.cueController = &controller;
    out.powerBar = &bar;
    out.spin = &spin;
    return out;
}

}  // namespace eb::game
