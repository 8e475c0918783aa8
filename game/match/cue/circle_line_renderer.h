#pragma once
// The aim circle's outline: a closed ring of `segments` + 1 points in the
// object's local coordinates, 0.95 of the cue ball's collider radius, first
// point at 20 degrees, the last repeating the first.
#include "platform/engine.h"

namespace eb::game {

class CircleLineRenderer : public Behaviour {
public:
    int segments = 20;
    float xradius = 0;
    float yradius = 0;
    LineRenderer* lineRenderer = nullptr;

    void Start() override;
    // Fills the outline's points from segments, xradius and yradius.
    void createPoints();
};

}  // namespace eb::game
