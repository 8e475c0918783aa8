#include "game/match/cue/circle_line_renderer.h"

#include <cmath>

namespace eb::game {

void CircleLineRenderer::Start() {
    if (!lineRenderer) lineRenderer = gameObject().getComponent<LineRenderer>();
    float r = 0;
    if (GameObject* white = findObject("WhiteBall", true))
        if (auto* sphere = white->getComponent<SphereCollider>()) r = sphere->radius();
    xradius = 0.95f * r;
    yradius = 0.95f * r;
    createPoints();
}

void CircleLineRenderer::createPoints() {
    if (!lineRenderer) return;
    int n = segments < 1 ? 1 : segments;
    lineRenderer->useWorldSpace = false;
    lineRenderer->setPositionCount(n + 1);
    for (int i = 0; i < n; ++i) {
        float t = (20.0f + float(i) * 360.0f / float(n)) * kDeg2Rad;
        lineRenderer->setPosition(i, {std::sin(t) * xradius, std::cos(t) * yradius, 0});
    }
    lineRenderer->setPosition(n, lineRenderer->getPosition(0));   // closes the ring
}

}  // namespace eb::game
