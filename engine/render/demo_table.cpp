#include "engine/render/demo_table.h"

#include <cmath>
#include <random>
#include <string>

#include "engine/render/art.h"

namespace eb::render {

DemoTable DemoTable::racked(bool upright, unsigned seed) {
    DemoTable t;
    const float r = t.ballRadius, gap = r * 0.02f;
    const float footX = t.length * 0.25f;
    // Rows grow towards +x; the eight sits in the middle of the third row.
    const int order[15] = {1, 9, 2, 10, 8, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
    int k = 0;
    for (int row = 0; row < 5; ++row)
        for (int c = 0; c <= row; ++c) {
            int n = order[k++];
            float x = footX + float(row) * (std::sqrt(3.0f) * r + gap);
            float y = (float(row) * 0.5f - float(c)) * (2 * r + gap);
            t.positions[std::size_t(n)] = {x, y, 0};
        }
    t.positions[0] = {-t.length * 0.25f, 0.35f, 0};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> ang(-180, 180);
    for (int n = 0; n < 16; ++n) {
        t.onTable[std::size_t(n)] = true;
        t.rotations[std::size_t(n)] = upright ? Quat{} : Quat::euler(ang(rng) * 0.35f, ang(rng) * 0.35f, ang(rng));
    }
    return t;
}

View demoView(const DemoTable& t, float aspect) {
    View v;
    // Fit the table with its rails; in portrait the table is seen sideways.
    float outerW = t.length + 1.6f, outerH = t.width + 1.6f;
    v.orthographicSize = std::max(outerH * 0.5f, outerW * 0.5f / std::max(aspect, 1e-3f)) * 1.04f;
    v.position = {0, -0.25f * v.orthographicSize * 0.12f, -10};
    v.background = Color::rgb(14, 20, 30);
    return v;
}

void buildDemoTable(Renderer& r, const DemoTable& t, int screenW, int screenH, DrawList& out) {
    const float L = t.length, W = t.width, R = t.ballRadius;
    const float rail = 0.62f, cushion = 0.16f;
    const float surfaceZ = R;   // the cloth touches the balls at centre + radius
    TextureId felt = r.clothTexture(t.tier), wood = r.woodTexture();
    Color feltColor{1, 1, 1, 1};
    Color cushionColor = clothColor(t.tier);
    cushionColor = {cushionColor.r * 0.82f, cushionColor.g * 0.82f, cushionColor.b * 0.82f, 1};

    // Bed of felt under everything, reaching under the cushions.
    BoxItem bed;
    bed.pose.position = {0, 0, surfaceZ + 0.1f};
    bed.size = {L + 2 * cushion, W + 2 * cushion, 0.2f};
    bed.texture = felt;
    bed.color = feltColor;
    bed.uvScale = {6, 3};
    out.add(bed);

    // Wooden rails: long ones along x, short ones along y.
    const float outerL = L + 2 * (cushion + rail);
    auto railBox = [&](Vec3 c, Vec3 size, Vec2 uv) {
        BoxItem b;
        b.uvRotate = size.y > size.x;
        b.pose.position = c;
        b.size = size;
        b.texture = wood;
        b.uvScale = uv;
        b.color = {1, 1, 1, 1};
        out.add(b);
    };
    float ry = W / 2 + cushion + rail / 2, rx = L / 2 + cushion + rail / 2;
    railBox({0, ry, surfaceZ - 0.1f}, {outerL, rail, 0.5f}, {4, 1});
    railBox({0, -ry, surfaceZ - 0.1f}, {outerL, rail, 0.5f}, {4, 1});
    railBox({rx, 0, surfaceZ - 0.1f}, {rail, W + 2 * cushion, 0.5f}, {2, 1});
    railBox({-rx, 0, surfaceZ - 0.1f}, {rail, W + 2 * cushion, 0.5f}, {2, 1});

    // Cushions, split by the pockets.
    const float pocketR = R * 1.75f;
    auto cushionBox = [&](Vec3 c, Vec3 size) {
        BoxItem b;
        b.pose.position = c;
        b.size = size;
        b.color = cushionColor;
        b.texture = felt;
        b.uvScale = {4, 1};
        out.add(b);
    };
    float seg = L / 2 - pocketR * 1.6f;
    for (int side : {-1, 1}) {
        float y = float(side) * (W / 2 + cushion / 2);
        cushionBox({-L / 4, y, surfaceZ - 0.06f}, {seg, cushion, 0.32f});
        cushionBox({L / 4, y, surfaceZ - 0.06f}, {seg, cushion, 0.32f});
        float x = float(side) * (L / 2 + cushion / 2);
        cushionBox({x, 0, surfaceZ - 0.06f}, {cushion, W - pocketR * 2.4f, 0.32f});
    }

    // Pockets: dark holes with a soft rim, at the corners and the middle of the long sides.
    const float o = pocketR * 0.25f;
    const Vec2 pockets[6] = {{-L / 2 - o, -W / 2 - o}, {0, -W / 2 - 0.12f}, {L / 2 + o, -W / 2 - o},
                             {-L / 2 - o, W / 2 + o},  {0, W / 2 + 0.12f},  {L / 2 + o, W / 2 + o}};
    for (const Vec2& p : pockets) {
        DiscItem rim;
        rim.pose.position = {p.x, p.y, surfaceZ - 0.32f};
        rim.radius = pocketR * 1.25f;
        rim.softEdge = 0.35f;
        rim.color = {0, 0, 0, 0.55f};
        out.add(rim);
        DiscItem hole;
        hole.pose.position = {p.x, p.y, surfaceZ - 0.33f};
        hole.radius = pocketR;
        hole.color = Color::rgb(8, 8, 10);
        out.add(hole);
    }

    // Diamonds on the rails.
    for (int i = 1; i < 8; ++i) {
        if (i == 4) continue;
        float x = -L / 2 + L * float(i) / 8.0f;
        for (int side : {-1, 1}) {
            DiscItem d;
            d.pose.position = {x, float(side) * ry, surfaceZ - 0.36f};
            d.radius = 0.055f;
            d.color = Color::rgb(236, 226, 196);
            out.add(d);
        }
    }
    for (int i = 1; i < 4; ++i) {
        float y = -W / 2 + W * float(i) / 4.0f;
        for (int side : {-1, 1}) {
            DiscItem d;
            d.pose.position = {float(side) * rx, y, surfaceZ - 0.36f};
            d.radius = 0.055f;
            d.color = Color::rgb(236, 226, 196);
            out.add(d);
        }
    }

    // Shadows just above the felt, pushed away from the light, then the balls.
    for (int n = 0; n < 16; ++n) {
        if (!t.onTable[std::size_t(n)]) continue;
        Vec3 p = t.positions[std::size_t(n)];
        DiscItem s;
        s.pose.position = {p.x + R * 0.22f, p.y - R * 0.28f, surfaceZ - 0.001f};
        s.radius = R * 1.12f;
        s.softEdge = 0.6f;
        s.color = {0, 0, 0, 0.55f};
        out.add(s);
        SphereItem b;
        b.center = p;
        b.radius = R;
        b.rotation = t.rotations[std::size_t(n)];
        b.ballNumber = n;
        out.add(b);
    }

    if (t.guides) {
        // Aim from the cue ball at the apex ball, the ghost-ball circle and the cue behind.
        Vec3 cue = t.positions[0], target = t.positions[1];
        Vec3 dir = Vec3{target.x - cue.x, target.y - cue.y, 0}.normalized();
        Vec3 contact = target - dir * (2 * R);
        LineItem aim;
        aim.points = {{cue.x, cue.y, -3}, {contact.x, contact.y, -3}};
        aim.width = 0.035f;
        aim.color = {1, 1, 1, 0.85f};
        out.add(aim);
        LineItem ring;
        ring.pose.position = {contact.x, contact.y, -3};
        ring.points = circlePoints(20, R * 0.95f, R * 0.95f, 20);
        ring.loop = true;
        ring.width = 0.03f;
        ring.color = {1, 1, 1, 0.9f};
        out.add(ring);
        LineItem path;
        path.points = {{target.x, target.y, -3}, {target.x + dir.x * 1.4f, target.y + dir.y * 1.4f, -3}};
        path.width = 0.03f;
        path.color = {1, 1, 1, 0.55f};
        out.add(path);

        // The cue picture behind the cue ball, tip towards it, floating over the table.
        float angle = std::atan2(dir.y, dir.x) * kRad2Deg;
        SpriteItem stick;
        stick.texture = r.cueTexture();
        stick.size = {5.4f, 5.4f * 48.0f / 1024.0f};
        stick.pivot = {1, 0.5f};
        stick.pose.position = {cue.x - dir.x * R * 1.5f, cue.y - dir.y * R * 1.5f, -1.0f};
        stick.pose.rotation = Quat::angleAxis(angle, {0, 0, 1});
        out.add(stick);
    }

    if (t.panel) {
        float sw = float(screenW), sh = float(screenH);
        float s = std::min(sw / 1280.0f, sh / 720.0f);
        float ph = 64 * s, pw = 300 * s, m = 14 * s;
        auto panel = [&](float x, const char* name, float fill, bool left) {
            ImageItem bg;
            bg.rect = {x, sh - m - ph, pw, ph};
            bg.color = {0.05f, 0.07f, 0.10f, 0.82f};
            bg.cornerRadius = ph * 0.5f;
            out.add(bg, Space::Screen, 0);
            float ax = left ? x + 6 * s : x + pw - ph + 6 * s;
            ImageItem ring;
            ring.rect = {ax - 2 * s, sh - m - ph + 4 * s, ph - 8 * s, ph - 8 * s};
            ring.color = Color::rgb(90, 220, 120);
            ring.circle = true;
            ring.fill = Fill::Radial360;
            ring.fillAmount = fill;
            out.add(ring, Space::Screen, 1);
            ImageItem avatar;
            avatar.rect = {ax + 3 * s, sh - m - ph + 9 * s, ph - 18 * s, ph - 18 * s};
            avatar.color = left ? Color::rgb(64, 120, 200) : Color::rgb(200, 64, 64);
            avatar.circle = true;
            out.add(avatar, Space::Screen, 2);
            TextItem label;
            label.text = name;
            label.size = 26 * s;
            label.color = {1, 1, 1, 1};
            label.hAlign = left ? HAlign::Left : HAlign::Right;
            label.vAlign = VAlign::Middle;
            label.boxSize = {pw - ph - 24 * s, ph};
            label.pivot = {0, 0};
            label.pose.position = {left ? x + ph + 8 * s : x + 14 * s, sh - m - ph, 0};
            label.bold = true;
            out.add(label, Space::Screen, 3);
        };
        panel(m, "Player 1", 0.7f, true);
        panel(sw - m - pw, "Player 2", 1.0f, false);
        TextItem turn;
        turn.text = "It's your turn";
        turn.size = 24 * s;
        turn.color = Color::rgb(255, 220, 90);
        turn.pose.position = {sw / 2, sh - m - ph / 2, 0};
        out.add(turn, Space::Screen, 3);
    }
}

}  // namespace eb::render
