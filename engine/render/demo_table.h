#pragma once
// A complete table scene made of draw items: felt, rails, cushions, pockets,
// diamonds, a racked set of 16 balls with shadows, the cue, guide lines and a
// players' panel. Used by the render tests, the frame-time benchmark and
// `eb_render_demo`; the game builds its own scene from components.
#include <array>

#include "engine/render/draw_list.h"
#include "engine/render/renderer.h"

namespace eb::render {

struct DemoTable {
    float length = 8.0f;          // playing surface, x
    float width = 4.0f;           // playing surface, y
    float ballRadius = 0.16f;
    int tier = 0;
    bool panel = true;            // players' panel and labels in screen space
    bool guides = true;           // cue, guide lines and the aim circle
    std::array<Vec3, 16> positions{};   // ball centres (index = ball number)
    std::array<Quat, 16> rotations{};
    std::array<bool, 16> onTable{};

    // The standard rack at the foot spot and the cue ball at the head string;
    // rotations are varied (seeded) unless `upright`.
    static DemoTable racked(bool upright = false, unsigned seed = 7);
};

// The camera that shows the whole table at the given aspect (width / height).
View demoView(const DemoTable& t, float aspect);
// Appends the scene's items; `r` supplies the felt and wood textures.
void buildDemoTable(Renderer& r, const DemoTable& t, int screenW, int screenH, DrawList& out);

}  // namespace eb::render
